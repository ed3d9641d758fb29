"""The real program under Xvfb, driven through WebKitWebDriver over plain HTTP.

Covers: silent start keeps "main" hidden; commands answer and unknown ones are
rejected with the exact texts; a back-end event reaches the page; the
overlay's window properties and that a click leaves the focus alone; closing
"main" hides it and the tray's "show", its left click (SecondaryActivate) and
a second start (exit 0) bring it back; the tray's "quit" ends the program with
0. The tray is driven over D-Bus through a small StatusNotifierWatcher of our
own. Screenshots of both views and the desktop go to build/e2e-artifacts.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.join(os.environ.get("MURMEL_SOURCE_DIR", "."), "tests", "support"))
from webdriver_program import INVOKE, Driver, free_port, shoot_window, wait_for  # noqa: E402

BUILD = os.environ.get("MURMEL_BUILD_DIR", "build")
SOURCE = os.environ.get("MURMEL_SOURCE_DIR", ".")
PROGRAM = os.path.join(BUILD, "murmel")
ARTIFACTS = os.path.join(BUILD, "e2e-artifacts")
SETTINGS_BUILT = not os.path.exists(os.path.join(SOURCE, "src/shell/settings_files_pending.cpp"))

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


# --- a StatusNotifierWatcher: the tray item registers here --------------------
WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""


class Watcher:
    def __init__(self):
        self.items = []  # (bus name, object path)
        self.conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.conn.register_object("/StatusNotifierWatcher", info, self._call, self._prop, None)
        self.loop = GLib.MainLoop()
        Gio.bus_own_name_on_connection(self.conn, "org.kde.StatusNotifierWatcher",
                                       Gio.BusNameOwnerFlags.NONE, None, None)
        threading.Thread(target=self.loop.run, daemon=True).start()

    def _call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            arg = params.unpack()[0]
            self.items.append((sender, arg) if arg.startswith("/") else (arg, "/StatusNotifierItem"))
        invocation.return_value(None)

    def _prop(self, conn, sender, path, iface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", [i[0] + i[1] for i in self.items]),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def item_call(self, method):
        name, path = self.items[-1]
        self.conn.call_sync(name, path, "org.kde.StatusNotifierItem", method,
                            GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 5000, None)

    def click_menu_item(self, label):
        name, path = self.items[-1]
        menu = self.conn.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                                   None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        layout = self.conn.call_sync(name, menu, "com.canonical.dbusmenu", "GetLayout",
                                     GLib.Variant("(iias)", (0, -1, ["label"])),
                                     None, Gio.DBusCallFlags.NONE, 5000, None).unpack()
        items = {child[1].get("label", ""): child[0] for child in layout[1][2]}
        try:
            self.conn.call_sync(name, menu, "com.canonical.dbusmenu", "Event",
                                GLib.Variant("(isvu)", (items[label], "clicked", GLib.Variant("s", ""), 0)),
                                None, Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error as e:
            # "Quit" may end the program before its reply leaves; the test
            # judges the click by what the program did.
            if "NoReply" not in str(e):
                raise
        return sorted(items)


def driver_ready(d, proc):
    if proc.poll() is not None:
        return None
    try:
        return d.req("GET", "/status", timeout=2)
    except OSError:
        return None


def map_state(title):
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "Map State:" in line:
            return line.split(":", 1)[1].strip()
    return "absent"


def main():
    work = tempfile.mkdtemp(prefix="murmel-e2e-")
    os.makedirs(ARTIFACTS, exist_ok=True)
    env = dict(os.environ)
    for k in ("DATA", "CONFIG", "CACHE", "STATE", "RUNTIME"):
        env["XDG_%s_HOME" % k if k != "RUNTIME" else "XDG_RUNTIME_DIR"] = os.path.join(work, k.lower())
        os.makedirs(os.path.join(work, k.lower()), mode=0o700)
    app_data = os.path.join(work, "data", "com.murmel.app")
    os.makedirs(os.path.join(app_data, "playback_cache"))
    with open(os.path.join(app_data, "settings.json"), "w") as f:
        json.dump({"silent_start": True}, f)
    log, err, exit_file = (os.path.join(work, n) for n in ("out.log", "err.log", "exit"))
    wrapper = os.path.join(work, "murmel-wrapper")
    with open(wrapper, "w") as f:  # keeps the program's output and exit code
        f.write('#!/bin/sh\n%s"%s" >>"%s" 2>>"%s"\necho $? >"%s"\n' % (os.environ.get("MURMEL_E2E_PREFIX", ""), os.path.abspath(PROGRAM), log, err, exit_file))
    os.chmod(wrapper, 0o755)
    env["MURMEL_AUTOMATION"] = "1"
    watcher = Watcher()

    port = free_port()
    # The program reads shortcuts.json from its working directory: a fresh one.
    driver_proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env, cwd=work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    d = Driver(port)
    try:
        check(wait_for(lambda: driver_ready(d, driver_proc), 60), "WebKitWebDriver is up")
        caps = {"capabilities": {"alwaysMatch": {"browserName": "Murmel",
                                                 "webkitgtk:browserOptions": {"binary": wrapper}}}}
        created = d.req("POST", "/session", caps, timeout=180)  # a first start on two busy cores
        d.session = created["sessionId"]
        check(created["capabilities"]["browserName"] == "Murmel", "session browserName is the application name")

        handles = d.s("GET", "/window/handles")
        views = {}
        for h in handles:
            d.s("POST", "/window", {"handle": h}, timeout=120)
            wait_for(lambda: d.s("POST", "/execute/sync", {"script": "return !!window.__MURMEL__ && document.readyState === 'complete'", "args": []}), 60)
            url = d.s("GET", "/url")
            views["overlay" if url.endswith("#/float") else "main"] = h
        check(sorted(views) == ["main", "overlay"], "both windows are driven: %s" % sorted(views))
        d.s("POST", "/window", {"handle": views["main"]})

        lines = lambda: open(log).read().splitlines() if os.path.exists(log) else []
        check("Applied WS_EX_NOACTIVATE to overlay window" in wait_for(lines, 5), "overlay made non-activating")
        if SETTINGS_BUILT:
            check(map_state("Speak Murmel") == "IsUnMapped", "silent_start keeps main hidden")
        else:
            print("note: settings files not built yet; silent_start is not read", flush=True)
        check(map_state("overlay") == "IsUnMapped", "the back end leaves the overlay hidden")

        check(d.run_async(INVOKE, "get_primary_language", {}) == {"ok": "zh"}, "a command answers the page")
        check(d.run_async(INVOKE, "no_such_command", {}) == {"err": "Command no_such_command not found"},
              "an unknown command is rejected with the exact text")
        check(d.run_async(INVOKE, "plugin:shell|execute", {}) ==
              {"err": "Command plugin:shell|execute not allowed by ACL"}, "a plugin call outside the tables is refused")
        check(d.run_async(INVOKE, "plugin:app|version", {}) == {"ok": "0.1.3"}, "a granted plugin call answers")
        check(d.run_async(INVOKE, "set_vad_threshold", {}) ==
              {"err": "invalid args `threshold` for command `set_vad_threshold`: command set_vad_threshold missing required key threshold"},
              "argument errors reach the page")
        # The windows stay on our own pages: a page that tries to go elsewhere stays put.
        d.js("location.href = 'http://127.0.0.1:9/elsewhere'; return 1;")
        time.sleep(1.0)
        check(d.js("return location.origin;") == "murmel://localhost" and
              d.run_async(INVOKE, "get_primary_language", {}) == {"ok": "zh"},
              "a navigation away from our pages is refused and the page keeps working")
        from_task = d.run_async(INVOKE, "capture_selection", {})
        check(isinstance(from_task, dict) and len(from_task) == 1, "a command run as a task answers: %r" % from_task)

        # Events the back end emits from its worker threads reach the page: the
        # keyboard hook's record shortcut (Alt+S by default), and the recording
        # state once recording control is built.
        d.s("POST", "/execute/sync", {"script": "window.__seen = []; for (const e of ['request-toggle-recording', 'recording-state-changed']) window.__MURMEL__.listen(e, p => window.__seen.push([e, p])); return 1;", "args": []})
        seen = lambda: d.s("POST", "/execute/sync", {"script": "return window.__seen;", "args": []})
        subprocess.run(["xdotool", "key", "alt+s"], env=env)
        check(wait_for(lambda: ["request-toggle-recording", None] in seen(), 10),
              "the key listener's event reached the page: %r" % seen())
        started = d.run_async(INVOKE, "start_recording", {})
        if "not available yet" in json.dumps(started):
            print("note: recording control not built yet; its event is not checked", flush=True)
        else:
            check(wait_for(lambda: ["recording-state-changed", True] in seen(), 10),
                  "recording-state-changed reached the page: %r" % seen())
            d.run_async(INVOKE, "stop_recording", {})

        # The overlay as its page shows it (WebDriver then moves it to a known
        # place): a frameless, always-on-top strip of its own size that never
        # takes the focus.
        d.s("POST", "/window", {"handle": views["overlay"]})
        check(d.run_async(INVOKE, "plugin:window|show", {"label": "overlay"}) == {"ok": None},
              "the overlay page shows its window")
        rect = d.s("POST", "/window/rect", {"x": 560, "y": 700})
        check((rect["width"], rect["height"]) == (147, 43), "overlay is 147x43: %r" % rect)
        check(wait_for(lambda: map_state("overlay") == "IsViewable", 5), "overlay shown")
        props = subprocess.run(["xprop", "-name", "overlay"], capture_output=True, text=True).stdout
        check("Client accepts input or input focus: False" in props, "overlay refuses the input focus")
        check("_NET_WM_STATE_ABOVE" in props and "_NET_WM_STATE_SKIP_TASKBAR" in props, "overlay above, off the taskbar")
        check("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" in props, "overlay has no frame")
        check("program specified maximum size: 147 by 43" in props, "overlay cannot be resized")
        # Show main through its command, then shoot both views and the desktop.
        d.s("POST", "/window", {"handle": views["main"]})
        check(d.run_async(INVOKE, "show_main_window", {}) == {"ok": None}, "show_main_window answers null")
        check(wait_for(lambda: map_state("Speak Murmel") == "IsViewable", 5), "main is shown")
        wid = subprocess.run(["xdotool", "search", "--name", "^Speak Murmel$"], capture_output=True, text=True).stdout.split()
        subprocess.run(["xdotool", "windowactivate", wid[0]], env=env, timeout=5, capture_output=True)
        wait_for(lambda: subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                                        text=True).stdout.strip() == "Speak Murmel", 3)
        subprocess.run(["xdotool", "mousemove", "600", "720", "click", "1"], env=env)
        time.sleep(0.3)
        active = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True, text=True).stdout.strip()
        check(active == "Speak Murmel", "a click on the overlay leaves the focus with main (active: %r)" % active)
        for label, title in (("main", "Speak Murmel"), ("overlay", "overlay")):
            shoot_window(title, os.path.join(ARTIFACTS, "shell-%s.png" % label), env)
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, "shell-desktop.png")], env=env)
        d.s("POST", "/window", {"handle": views["main"]})

        # Closing main (the window manager's close) hides it; the program lives
        # on, and each of these brings it back.

        def active_name():
            return subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                                  text=True).stdout.strip()

        def close_main():
            subprocess.run(["xdotool", "windowactivate", wid[0]], env=env, timeout=5, capture_output=True)
            if not wait_for(lambda: active_name() == "Speak Murmel", 2):
                return False
            subprocess.run(["xdotool", "key", "alt+F4"], env=env)
            return wait_for(lambda: map_state("Speak Murmel") == "IsUnMapped", 3)

        def second_start():
            second = subprocess.run([os.path.abspath(PROGRAM), "--silent"], capture_output=True, text=True, timeout=20, cwd=work,
                                    env={k: v for k, v in env.items() if k != "MURMEL_AUTOMATION"})
            check(second.returncode == 0, "a second start exits 0 (%r)" % second.stderr)

        check(wait_for(lambda: watcher.items, 5), "the tray item registered with the StatusNotifierWatcher")
        ways = [("tray item show", lambda: watcher.click_menu_item("Show Main Window"), "Show menu item clicked"),
                ("tray left click", lambda: watcher.item_call("Activate"), "Tray icon left clicked"),
                ("second start", second_start, "Single instance triggered")]
        for name, bring_back, line in ways:
            # The window manager turns alt+F4 into the close request once main has the focus.
            check(wait_for(close_main, 10, step=0.5), "closing main hides it (before %s)" % name)
            check(d.run_async(INVOKE, "get_vad_threshold", {}).get("ok") is not None, "the hidden main page still answers")
            bring_back()
            check(wait_for(lambda: line in lines(), 5), "%s prints %r" % (name, line))
            check(wait_for(lambda: map_state("Speak Murmel") == "IsViewable", 5), "%s shows main" % name)

        # Only the left click acts on the icon.
        watcher.item_call("SecondaryActivate")
        time.sleep(0.5)
        check(lines().count("Tray icon left clicked") == 1, "a middle click prints nothing")

        # The tray's "quit" ends the program.
        labels = watcher.click_menu_item("Quit")
        check(labels == ["Quit", "Show Main Window"], "tray menu items: %r" % labels)
        code = wait_for(lambda: open(exit_file).read().strip() if os.path.exists(exit_file) else None, 10)
        check(code == "0", "the program exits 0 after quit (got %r)" % code)
        out = lines()
        check("Quit menu item clicked" in out and "App exiting, cleaning up..." in out
              and out.index("Quit menu item clicked") < out.index("App exiting, cleaning up..."),
              "quit prints its line, then the exit line")
        check(not os.path.exists(os.path.join(app_data, "playback_cache")), "the playback cache is removed on exit")
    finally:
        try:
            if d.session:
                d.req("DELETE", "/session/" + d.session, timeout=10)
        except Exception:
            pass
        driver_proc.terminate()
        try:
            driver_proc.wait(10)
        except subprocess.TimeoutExpired:
            driver_proc.kill()
        for name in ("out.log", "err.log"):
            if os.path.exists(os.path.join(work, name)):
                shutil.copy(os.path.join(work, name), os.path.join(ARTIFACTS, "shell-" + name))
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
