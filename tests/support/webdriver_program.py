"""The real program under Xvfb, driven through WebKitWebDriver over plain HTTP.

    with Program(work_dir, settings={"silent_start": True}) as p:
        p.switch("main")
        p.invoke("plugin:app|version", {})      # {"ok": value} or {"err": text}
        p.js("return document.title")

Needs MURMEL_BUILD_DIR, an X display and a D-Bus session bus (scripts/test).
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

BUILD = os.environ.get("MURMEL_BUILD_DIR", "build")
PROGRAM = os.path.join(BUILD, "murmel")
NO_PROXY = urllib.request.build_opener(urllib.request.ProxyHandler({}))

INVOKE = """const done = arguments[arguments.length - 1];
window.__MURMEL__.invoke(arguments[0], arguments[1]).then(v => done({ok: v}), e => done({err: e}));"""


def wait_for(pred, timeout, step=0.1):
    end = time.time() + timeout
    while time.time() < end:
        v = pred()
        if v:
            return v
        time.sleep(step)
    return pred()


def shoot_window(title, path, env=None):
    """Writes a PNG of the program's mapped window of that title."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], env=env,
                         capture_output=True, text=True, timeout=10).stdout.split()
    if not ids:
        raise RuntimeError("no window %r on screen to shoot" % title)
    subprocess.run(["import", "-window", ids[0], path], env=env, check=True, capture_output=True, timeout=30)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """WebDriver's HTTP protocol: `req` for the server, `s` within the session."""

    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def req(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        r = urllib.request.Request(self.base + path, data=data, method=method,
                                   headers={"Content-Type": "application/json"})
        try:
            with NO_PROXY.open(r, timeout=timeout) as resp:
                return json.loads(resp.read() or b"null")["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError("%s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def s(self, method, path, body=None, timeout=30):
        return self.req(method, "/session/%s%s" % (self.session, path), body, timeout)

    def run_async(self, script, *args):
        return self.s("POST", "/execute/async", {"script": script, "args": list(args)})

    def js(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        return self.run_async(INVOKE, command, args or {})

    def click(self, css):
        """A real click (WebDriver's) on the element, as a user's would land."""
        element = self.s("POST", "/element", {"using": "css selector", "value": css})
        return self.s("POST", "/element/%s/click" % list(element.values())[0], {})

    def screenshot(self, path):
        """The current window as X holds it. (WebKit's own snapshot for the
        driver waits for a compositing frame, and views that draw without
        compositing send none.)"""
        title = "overlay" if self.s("GET", "/url").endswith("#/float") else "Speak Murmel"
        shoot_window(title, path, self.env)


class Program(Driver):
    def __init__(self, settings=None, env=None):
        super().__init__(free_port())
        self.work = tempfile.mkdtemp(prefix="murmel-e2e-")
        self.env = dict(os.environ)
        for k in ("DATA", "CONFIG", "CACHE", "STATE"):
            self.env["XDG_%s_HOME" % k] = os.path.join(self.work, k.lower())
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.work, "runtime")
        for k in ("data", "config", "cache", "state", "runtime"):
            os.makedirs(os.path.join(self.work, k), mode=0o700)
        self.env["MURMEL_AUTOMATION"] = "1"
        self.env.update(env or {})
        app_data = os.path.join(self.work, "data", "com.murmel.app")
        os.makedirs(app_data)
        with open(os.path.join(app_data, "settings.json"), "w") as f:
            json.dump(settings or {}, f)
        self.log = os.path.join(self.work, "out.log")
        self.err = os.path.join(self.work, "err.log")
        wrapper = os.path.join(self.work, "murmel-wrapper")
        with open(wrapper, "w") as f:  # keeps the program's output
            f.write('#!/bin/sh\nexec "%s" >>"%s" 2>>"%s"\n' % (os.path.abspath(PROGRAM), self.log, self.err))
        os.chmod(wrapper, 0o755)
        self.wrapper = wrapper
        self.views = {}

    def switch(self, label):
        self.s("POST", "/window", {"handle": self.views[label]})

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=10).stdout

    # --- life ------------------------------------------------------------------
    def __enter__(self):
        self.driver = subprocess.Popen(["WebKitWebDriver", "--port=%s" % self.base.rsplit(":", 1)[1]], env=self.env,
                                       cwd=self.work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def ready():
            try:
                return self.req("GET", "/status", timeout=2)
            except OSError:
                return None
        # A start that fails still ends the driver and the program it started,
        # and removes the work folder: nothing of it outlives the test.
        try:
            if not wait_for(ready, 60):
                raise RuntimeError("WebKitWebDriver did not start")
            caps = {"capabilities": {"alwaysMatch": {"browserName": "Murmel",
                                                     "webkitgtk:browserOptions": {"binary": self.wrapper}}}}
            # The program's first start on two busy cores can take a minute.
            self.session = self.req("POST", "/session", caps, timeout=180)["sessionId"]
            for h in self.s("GET", "/window/handles"):
                self.s("POST", "/window", {"handle": h}, timeout=120)
                wait_for(lambda: self.js("return !!window.__MURMEL__ && document.readyState === 'complete'"), 60)
                self.views["overlay" if self.s("GET", "/url").endswith("#/float") else "main"] = h
        except BaseException:
            self.end(*sys.exc_info())
            raise
        return self

    def end(self, *exc):
        """Ends the session and the program the driver started: after a
        crashed page the driver may leave it running, and its windows would
        confuse the next test."""
        ours = subprocess.run(["pgrep", "-P", str(self.driver.pid)], capture_output=True, text=True).stdout.split()
        self.__exit__(*exc)
        for pid in map(int, ours):
            if not wait_for(lambda: not os.path.exists("/proc/%d" % pid), 5):
                os.kill(pid, 9)

    def __exit__(self, *exc):
        try:
            if self.session:
                self.req("DELETE", "/session/" + self.session, timeout=10)
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        for name in (self.err,):
            if exc[0] and os.path.exists(name):
                print(open(name).read()[-3000:])
        shutil.rmtree(self.work, ignore_errors=True)
        return False
