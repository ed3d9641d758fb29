"""The toolkit's plugin commands called from the real program's pages.

Covers: every command the shell lists is handled in the running program;
window queries (sizes, title, visibility, monitors); events from one page
reaching the other, to all or to one window, and "listen" callbacks; images
from pixels and from PNG bytes; a menu built, changed and clicked through a
popup; tray icons by id, and one clicked in a tint2 panel; message and file dialogs answered with the keyboard;
a page shortcut seen on a real key press; refusals outside the tables.
"""
import os
import re
import struct
import subprocess
import sys
import time
import zlib

SOURCE = os.environ.get("MURMEL_SOURCE_DIR", ".")
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from webdriver_program import Program, wait_for  # noqa: E402

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def shell_commands():
    text = open(os.path.join(SOURCE, "src/framework/plugins/shell_plugin_commands.h")).read()
    keys = []
    for plugin, body in re.findall(r'\{"([a-z-]+)",\s*\{([^}]*)\}\}', text):
        keys += ["plugin:%s|%s" % (plugin, c) for c in re.findall(r'"([a-z_]+)"', body)]
    return keys


def start_call(p, command, args):
    """Starts a call whose answer comes later (a dialog); read it with answer_of."""
    p.js("window.__answer = undefined; window.__MURMEL__.invoke(arguments[0], arguments[1])"
         ".then(v => window.__answer = {ok: v}, e => window.__answer = {err: e}); return 1;", command, args)


def answer_of(p):
    return wait_for(lambda: p.js("return window.__answer === undefined ? null : window.__answer;"), 10)


def answer_dialog(p, title, *keys):
    wid = wait_for(lambda: p.xdotool("search", "--name", "^%s$" % re.escape(title)).split(), 10)
    if not wid:
        return False
    p.xdotool("windowactivate", "--sync", wid[0])
    time.sleep(0.3)
    for k in keys:
        p.xdotool("type", "--delay", "20", k[5:]) if k.startswith("type:") else p.xdotool("key", k)
        time.sleep(0.2)
    return True


# A panel with only a system tray, for the page's XEmbed tray icon.
TINT2RC = """panel_items = S
panel_size = 100% 40
panel_position = bottom center horizontal
systray_padding = 4 4 4
systray_icon_size = 32
"""


def main():
    rc = os.path.join(os.environ.get("MURMEL_BUILD_DIR", "build"), "plugins-tint2rc")
    with open(rc, "w") as f:
        f.write(TINT2RC)
    panel = subprocess.Popen(["tint2", "-c", rc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        run()
    finally:
        panel.terminate()
        panel.wait(10)
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)


def run():
    with Program(settings={"silent_start": True}) as p:
        check(sorted(p.views) == ["main", "overlay"], "both windows are driven")
        p.switch("main")

        # Every listed command is registered: none answers "no plugin handles it".
        skip = {"plugin:dialog|open", "plugin:dialog|save",  # would open a dialog
                "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                "plugin:window|show", "plugin:window|hide"}
        keys = shell_commands()
        check(len(keys) == 83, "the shell lists 83 commands (%d)" % len(keys))
        unhandled = [k for k in keys if k not in skip and "no plugin handles it" in str(p.invoke(k, {"label": "overlay"}))]
        check(unhandled == [], "every shell command has a handler: %r" % unhandled)

        # Window queries, on the caller's window or the one labelled.
        check(p.invoke("plugin:window|title") == {"ok": "Speak Murmel"}, "title of main")
        check(p.invoke("plugin:window|is_visible") == {"ok": False}, "a silent start leaves main invisible")
        check(p.invoke("plugin:window|inner_size", {"label": "overlay"}) == {"ok": {"width": 147, "height": 43}},
              "the overlay's inner size is 147x43")
        check(p.invoke("plugin:window|get_all_windows") in ({"ok": ["main", "overlay"]}, {"ok": ["overlay", "main"]}),
              "get_all_windows names both")
        flags = {c: p.invoke("plugin:window|" + c, {"label": "overlay"}).get("ok")
                 for c in ("is_always_on_top", "is_resizable", "is_decorated", "is_closable", "is_maximized")}
        check(flags == {"is_always_on_top": True, "is_resizable": False, "is_decorated": False, "is_closable": True,
                        "is_maximized": False}, "the overlay's flags: %r" % flags)
        check(p.invoke("plugin:window|title", {"label": "nope"}) == {"err": "window not found"}, "an unknown label")
        check(p.invoke("plugin:window|show") == {"ok": None}, "show main")
        check(wait_for(lambda: p.invoke("plugin:window|is_visible") == {"ok": True}, 5), "main is visible once shown")
        size = p.invoke("plugin:window|inner_size")["ok"]
        check(size == {"width": 800, "height": 600}, "main's inner size: %r" % size)
        check(p.invoke("plugin:webview|webview_size") == {"ok": size}, "the web view fills main")
        check(p.invoke("plugin:webview|webview_position") == {"ok": {"x": 0, "y": 0}}, "the web view's position")
        monitors = p.invoke("plugin:window|available_monitors")["ok"]
        screen = subprocess_screen(p)
        check(len(monitors) >= 1 and monitors[0]["size"] == screen and monitors[0]["scaleFactor"] == 1,
              "the monitor is the screen %r: %r" % (screen, monitors))
        check(p.invoke("plugin:window|current_monitor")["ok"] == monitors[0], "main's monitor")
        check(p.invoke("plugin:window|monitor_from_point", {"x": 5, "y": 5})["ok"] == monitors[0], "monitor at 5,5")
        check(p.invoke("plugin:window|monitor_from_point", {"x": -5, "y": 5}) == {"ok": None}, "no monitor at -5,5")
        p.xdotool("mousemove", "123", "45")
        check(p.invoke("plugin:window|cursor_position") == {"ok": {"x": 123, "y": 45}}, "cursor_position")
        check(p.invoke("plugin:window|theme")["ok"] in ("light", "dark"), "theme")

        # Events between the pages.
        p.switch("overlay")
        p.js("window.__got = []; window.__MURMEL__.listen('page-ping', e => window.__got.push(['bridge', e]));"
             "window._77 = e => window.__got.push(['listen', e]); return 1;")
        lid = p.invoke("plugin:event|listen", {"event": "page-ping", "handler": 77})["ok"]
        p.switch("main")
        p.js("window.__got = []; window.__MURMEL__.listen('page-ping', e => window.__got.push(['bridge', e])); return 1;")
        check(p.invoke("plugin:event|emit", {"event": "page-ping", "payload": {"n": 1}}) == {"ok": None}, "emit")
        check(p.invoke("plugin:event|emit_to", {"target": "main", "event": "page-ping", "payload": 2}) == {"ok": None},
              "emit_to main")
        check(p.invoke("plugin:event|emit", {"event": "bad name!"}).get("err", "").startswith("only alphanumeric"),
              "an event name with a space is refused")
        check(wait_for(lambda: p.js("return window.__got") == [["bridge", {"n": 1}], ["bridge", 2]], 5),
              "main got the emit and its own emit_to: %r" % p.js("return window.__got"))
        p.switch("overlay")
        want = [["bridge", {"n": 1}], ["listen", {"event": "page-ping", "id": lid, "payload": {"n": 1}}]]
        check(wait_for(lambda: p.js("return window.__got") == want, 5),
              "the overlay got the emit through both listeners, not emit_to main: %r" % p.js("return window.__got"))
        p.invoke("plugin:event|unlisten", {"event": "page-ping", "eventId": lid})
        p.invoke("plugin:event|emit_to", {"target": {"kind": "WebviewWindow", "label": "overlay"}, "event": "page-ping"})
        check(wait_for(lambda: len(p.js("return window.__got")) == 3, 5) and p.js("return window.__got")[2] == ["bridge", None],
              "after unlisten only the bridge listener hears: %r" % p.js("return window.__got"))
        p.switch("main")

        # Images.
        pixels = [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120]
        rid = p.invoke("plugin:image|new", {"rgba": pixels, "width": 3, "height": 2})["ok"]
        check(p.invoke("plugin:image|size", {"rid": rid}) == {"ok": {"width": 3, "height": 2}}, "image size")
        check(p.invoke("plugin:image|rgba", {"rid": rid}) == {"ok": pixels}, "image pixels come back")
        rid2 = p.invoke("plugin:image|from_bytes", {"bytes": list(png(3, 2, pixels))})["ok"]
        check(p.invoke("plugin:image|rgba", {"rid": rid2}) == {"ok": pixels}, "a PNG decodes to its pixels")
        check(p.invoke("plugin:image|new", {"rgba": [1, 2, 3], "width": 1, "height": 1}).get("err", "").startswith(
            "the rgba data holds 3 bytes"), "short pixel data is refused")
        check(p.invoke("plugin:image|from_bytes", {"bytes": [1, 2, 3]}).get("err", "").startswith("the bytes are no image"),
              "bytes that are no image are refused")
        p.invoke("plugin:resources|close", {"rid": rid})
        check(p.invoke("plugin:image|size", {"rid": rid}) == {"err": "resource id %d is invalid" % rid}, "a closed image")

        # A menu: built, changed, and an item clicked in its popup.
        p.js("window.__clicked = []; window._91 = id => window.__clicked.push(id); return 1;")
        menu = p.invoke("plugin:menu|new", {"kind": "Menu", "handler": 91,
                                            "options": {"items": [{"id": "first", "text": "First"},
                                                                  {"item": "Separator"}]}})["ok"]
        item = p.invoke("plugin:menu|new", {"kind": "Check", "options": {"id": "second", "text": "Second", "checked": True}})["ok"]
        check(item[1] == "second", "an item keeps its id")
        check(p.invoke("plugin:menu|append", {"rid": menu[0], "kind": "Menu", "items": [[item[0], "Check"]]}) == {"ok": None}, "append")
        items = p.invoke("plugin:menu|items", {"rid": menu[0], "kind": "Menu"})["ok"]
        check([i[1:] for i in items][0::2] == [["first", "MenuItem"], ["second", "Check"]] and items[1][2] == "Predefined",
              "items: %r" % items)
        check(p.invoke("plugin:menu|get", {"rid": menu[0], "kind": "Menu", "id": "second"})["ok"][1] == "second", "get")
        check(p.invoke("plugin:menu|is_checked", {"rid": item[0], "kind": "Check"}) == {"ok": True}, "is_checked")
        p.invoke("plugin:menu|set_text", {"rid": item[0], "kind": "Check", "text": "Zweite"})
        check(p.invoke("plugin:menu|text", {"rid": item[0], "kind": "Check"}) == {"ok": "Zweite"}, "set_text")
        check(p.invoke("plugin:menu|is_checked", {"rid": items[0][0], "kind": "MenuItem"}) ==
              {"err": "the MenuItem is no check item"}, "is_checked of a plain item")
        check(p.invoke("plugin:menu|append", {"rid": item[0], "kind": "Check", "items": [[menu[0], "Menu"]]}) ==
              {"err": "the Check holds no items"}, "an item holds no items")
        check(p.invoke("plugin:menu|set_as_window_menu", {"rid": menu[0], "kind": "Menu"}).get("err", "").startswith(
            "menu bars are not supported"), "set_as_window_menu is refused")
        wid = p.xdotool("search", "--name", "^Speak Murmel$").split()
        p.xdotool("windowactivate", "--sync", wid[0])
        p.xdotool("mousemove", "--window", wid[0], "100", "100")
        check(p.invoke("plugin:menu|popup", {"rid": menu[0], "kind": "Menu"}) == {"ok": None}, "popup")
        time.sleep(0.5)
        p.xdotool("key", "Down")
        p.xdotool("key", "Return")
        check(wait_for(lambda: p.js("return window.__clicked") == ["first"], 5),
              "the clicked item reaches the menu's handler: %r" % p.js("return window.__clicked"))
        check(p.invoke("plugin:menu|remove_at", {"rid": menu[0], "kind": "Menu", "position": 0})["ok"][1] == "first",
              "remove_at answers the removed item")

        # Tray icons by id.
        tray = p.invoke("plugin:tray|new", {"options": {"id": "page-tray", "tooltip": "hi", "menu": menu}})["ok"]
        check(tray[1] == "page-tray", "a tray icon keeps its id")
        check(p.invoke("plugin:tray|new", {"options": {"id": "page-tray"}}) ==
              {"err": "a tray icon with id page-tray exists already"}, "ids are unique")
        check(p.invoke("plugin:tray|get_by_id", {"id": "page-tray"}) == {"ok": tray[0]}, "get_by_id")
        check(p.invoke("plugin:tray|set_icon", {"rid": tray[0], "icon": rid2}) == {"ok": None}, "set_icon from an image")
        p.invoke("plugin:tray|remove_by_id", {"id": "page-tray"})
        check(p.invoke("plugin:tray|get_by_id", {"id": "page-tray"}) == {"ok": None}, "remove_by_id")

        # A page's tray icon in the panel: its clicks reach its handler, a right
        # click opens its menu.
        p.js("window.__tray = []; window._92 = e => window.__tray.push(e); return 1;")
        p.invoke("plugin:tray|new", {"handler": 92, "options": {"id": "clicked-tray", "title": "Murmel page tray",
                                                               "menu": menu, "menuOnLeftClick": False}})
        icon = wait_for(lambda: p.xdotool("search", "--name", "^Murmel page tray$").split(), 5)
        geometry = dict(line.split("=") for line in p.xdotool("getwindowgeometry", "--shell", icon[0]).split()) if icon else {}
        check(int(geometry.get("WIDTH", 0)) > 1, "the page's tray icon is embedded in the panel: %r" % geometry)
        if icon:
            x, y = int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
            p.xdotool("mousemove", str(x), str(y), "click", "1")
            clicks = [{"type": "Click", "id": "clicked-tray", "button": "Left", "buttonState": s} for s in ("Down", "Up")]
            check(wait_for(lambda: p.js("return window.__tray") == clicks, 5),
                  "a left click reaches the tray's handler: %r" % p.js("return window.__tray"))
            p.xdotool("click", "3")
            time.sleep(0.5)
            p.xdotool("key", "Down")
            p.xdotool("key", "Return")
            check(wait_for(lambda: p.js("return window.__clicked") == ["first", "second"], 5),
                  "the tray's menu opens on a right click: %r" % p.js("return window.__clicked"))

        # Dialogs answer when they close.
        start_call(p, "plugin:dialog|ask", {"message": "Proceed?", "title": "Murmel ask"})
        check(answer_dialog(p, "Murmel ask", "Return"), "the ask dialog shows")
        check(answer_of(p) == {"ok": True}, "Return answers Yes: %r" % answer_of(p))
        start_call(p, "plugin:dialog|confirm", {"message": "Sure?", "title": "Murmel confirm"})
        check(answer_dialog(p, "Murmel confirm", "Escape"), "the confirm dialog shows")
        check(answer_of(p) == {"ok": False}, "Escape answers false: %r" % answer_of(p))
        check(p.invoke("plugin:dialog|message", {"message": "x", "kind": "loud"}) ==
              {"err": "invalid args `kind` for command `message`: unknown kind loud"}, "an unknown kind")
        start_call(p, "plugin:dialog|open", {"options": {"title": "Murmel open"}})
        check(answer_dialog(p, "Murmel open", "Escape"), "the open dialog shows")
        check(answer_of(p) == {"ok": None}, "a cancelled open answers null: %r" % answer_of(p))
        target = os.path.join(p.work, "chosen.txt")
        start_call(p, "plugin:dialog|save", {"options": {"title": "Murmel save", "defaultPath": target}})
        check(answer_dialog(p, "Murmel save", "Return"), "the save dialog shows")
        check(answer_of(p) == {"ok": target}, "save answers the chosen path: %r" % answer_of(p))

        # A page shortcut fires on a real key press.
        p.js("window.__keys = []; window._55 = e => window.__keys.push(e); return 1;")
        check(p.invoke("plugin:global-shortcut|register", {"shortcuts": ["Alt+K"], "handler": 55}) == {"ok": None}, "register")
        check(p.invoke("plugin:global-shortcut|register", {"shortcuts": ["Alt+K"]}) ==
              {"err": "shortcut Alt+K is already registered"}, "a second registration is refused")
        check(p.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Alt+K"}) == {"ok": True}, "is_registered")
        time.sleep(0.5)  # the hook thread attaches
        p.xdotool("key", "alt+k")
        check(wait_for(lambda: p.js("return window.__keys") == [{"shortcut": "Alt+K", "id": 1, "state": s}
                                                                for s in ("Pressed", "Released")], 5),
              "the press and the release reach the handler: %r" % p.js("return window.__keys"))
        p.xdotool("key", "k")
        p.xdotool("key", "ctrl+alt+k")
        time.sleep(0.5)
        check(len(p.js("return window.__keys")) == 2, "K alone or with another modifier does not fire")
        p.invoke("plugin:global-shortcut|unregister", {"shortcuts": ["Alt+K"]})
        check(p.invoke("plugin:global-shortcut|is_registered", {"shortcut": "Alt+K"}) == {"ok": False}, "unregister")

        # Outside the tables.
        for name in ("plugin:window|close", "plugin:window|set_size", "plugin:webview|create_webview"):
            check(p.invoke(name) == {"err": "Command %s not allowed by ACL" % name}, "%s is refused" % name)


def subprocess_screen(p):
    out = p.xdotool("getdisplaygeometry").split()
    return {"width": int(out[0]), "height": int(out[1])}


if __name__ == "__main__":
    main()
