#!/usr/bin/python3
"""What the program's windows cost at rest, beside a minimal WebKitGTK window
measured in the same run (bench/minimal_webview.c).

The program draws without accelerated compositing where GL is drawn in
software (no GPU render node, as on a headless test machine); the reference
runs both ways: with the library's defaults, and drawn as the program draws.

For each it prints:
  - start to page loaded (median of several starts, after one warm-up start);
  - CPU time of all its processes over an idle period with the main window
    focused, unfocused (another window active) and hidden (closed to the tray);
  - the program's CPU time over the same period while a recording runs (the
    virtual microphone of scripts/services is silent; the overlay strip shows
    it), with the main window unfocused and hidden, beside the reference at
    rest in the same state;
  - PSS of all its processes at rest (the reference with two views, as the
    program has two windows).
and the ratios program / reference. The program runs with no model folder and
its main window shown and its first-run guide dismissed, so nothing but the
pages can spend; for the recording it loads the test models
($MURMEL_FIXTURES/models) and the record shortcut starts the recording.

Run through bench/pages.sh, which starts Xvfb, openbox, xcompmgr, D-Bus and
PulseAudio.
Options: --idle SECONDS (default 30), --starts N (default 5).
"""
import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.environ.get("MURMEL_BUILD_DIR", "build")
PROGRAM = os.path.join(BUILD, "murmel")
REFERENCE = os.path.join(BUILD, "bench", "minimal_webview")
FIXTURES = os.environ.get("MURMEL_FIXTURES", os.path.join(BUILD, "fixtures"))
TICK = os.sysconf("SC_CLK_TCK")


def descendants(root):
    """The process and all its descendants (WebKit's web and network processes)."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(name))
        except OSError:
            continue
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += children.get(pid, [])
    return out


def cpu_ticks(pids):
    """utime + stime of each live process, by pid."""
    out = {}
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[pid] = int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return out


def idle_cpu(root, seconds):
    """CPU seconds that the process tree spent over `seconds` of wall time."""
    before = cpu_ticks(descendants(root))
    time.sleep(seconds)
    after = cpu_ticks(descendants(root))
    return sum(t - before.get(pid, 0) for pid, t in after.items()) / TICK


def pss_mib(root):
    total = 0
    for pid in descendants(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                total += sum(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except OSError:
            pass
    return total / 1024


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20).stdout.strip()


def wait_for(pred, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(step)
    return pred()


def map_state(wid):
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    return next((l.split(":", 1)[1].strip() for l in out.splitlines() if "Map State:" in l), "absent")


class Subject:
    """One program under measurement, started in a private XDG world."""

    def __init__(self, name, argv, title, loaded_line, settings=None, store=None):
        self.name, self.argv, self.title, self.loaded_line = name, argv, title, loaded_line
        self.settings, self.store = settings, store or {}

    def start(self):
        self.work = tempfile.mkdtemp(prefix="murmel-bench-")
        env = dict(os.environ)
        for k in ("DATA", "CONFIG", "CACHE", "STATE"):
            env["XDG_%s_HOME" % k] = os.path.join(self.work, k.lower())
            os.makedirs(env["XDG_%s_HOME" % k])
        if self.settings is not None:
            app_data = os.path.join(self.work, "data", "com.murmel.app")
            os.makedirs(app_data)
            with open(os.path.join(app_data, "settings.json"), "w") as f:
                json.dump(self.settings, f)
        # Entries of the program's store, written through its headless host.
        lines = "".join(json.dumps({"id": k, "cmd": "save_secure_data", "args": {"key": k, "data": v}}) + "\n"
                        for k, v in self.store.items())
        if lines:
            subprocess.run([os.path.join(BUILD, "murmel-invoke")], input=lines, env=env, cwd=self.work, text=True,
                           capture_output=True, check=True, timeout=30)
        t0 = time.monotonic()
        self.proc = subprocess.Popen(self.argv, env=env, cwd=self.work, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        self.lines = []
        for line in self.proc.stdout:
            if line.strip().startswith(self.loaded_line):
                loaded = time.monotonic() - t0
                threading.Thread(target=self.read_on, daemon=True).start()
                return loaded
        raise RuntimeError("%s ended before its page loaded" % self.name)

    def read_on(self):
        """Keeps the program's lines, so that its pipe never blocks it."""
        for line in self.proc.stdout:
            self.lines.append(line)

    def said(self, prefix, timeout):
        return wait_for(lambda: any(l.startswith(prefix) for l in list(self.lines)), timeout)

    def window(self):
        ids = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^%s$" % self.title).split(), 10)
        if not ids:
            raise RuntimeError("no window of %s" % self.name)
        return ids[0]

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait(10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.work, ignore_errors=True)


def software_rendering():
    """The program's rule for drawing without compositing: no GPU render node,
    or Mesa told to draw in software."""
    if os.environ.get("LIBGL_ALWAYS_SOFTWARE", "").lower() in ("1", "y", "yes", "true"):
        return True
    return not any(n.startswith("renderD") for n in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []))


def start_up(subject, starts):
    subject.start()  # warm-up: font and shader caches
    subject.stop()
    times = []
    for _ in range(starts):
        times.append(subject.start())
        subject.stop()
    return statistics.median(times)


def in_background(subject, wid, sink, seconds):
    """CPU seconds over `seconds` with the main window unfocused, then hidden."""
    out = {}
    xdotool("windowactivate", "--sync", sink)
    time.sleep(2)
    out["unfocused"] = idle_cpu(subject.proc.pid, seconds)
    # Closing the main window hides it, in both programs.
    xdotool("windowactivate", "--sync", wid)
    xdotool("key", "alt+F4")
    if not wait_for(lambda: map_state(wid) != "IsViewable", 5):
        raise RuntimeError("%s did not hide its window" % subject.name)
    time.sleep(2)
    out["hidden"] = idle_cpu(subject.proc.pid, seconds)
    return out


def idle(subject, sink, seconds):
    """CPU seconds over `seconds` focused, unfocused and hidden."""
    subject.start()
    try:
        wid = subject.window()
        time.sleep(3)  # start-up work settles
        xdotool("windowactivate", "--sync", wid)
        time.sleep(2)
        focused = idle_cpu(subject.proc.pid, seconds)
        return {"focused": focused, **in_background(subject, wid, sink, seconds)}
    finally:
        subject.stop()


def recording(subject, sink, seconds):
    """CPU seconds over `seconds` while a recording runs, the main window
    unfocused and then hidden."""
    subject.start()
    try:
        wid = subject.window()
        if not subject.said("Models initialized successfully.", 60):
            raise RuntimeError("the models did not load: %s" % subject.lines[-5:])
        time.sleep(2)  # the pages take the loaded state
        xdotool("key", "alt+s")
        if not subject.said("Listening...", 15):
            raise RuntimeError("the record shortcut started no recording: %s" % subject.lines[-5:])
        time.sleep(2)
        out = in_background(subject, wid, sink, seconds)
        if subject.said("Flushing VAD buffer", 0):
            raise RuntimeError("the recording ended before the measurement did")
        return out
    finally:
        subject.stop()


def resident(subject):
    subject.start()
    try:
        subject.window()
        time.sleep(5)
        return pss_mib(subject.proc.pid)
    finally:
        subject.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--idle", type=float, default=30)
    ap.add_argument("--starts", type=int, default=5)
    a = ap.parse_args()

    # The program as it stands after its first run: the guide was dismissed.
    ours = Subject("murmel", [os.path.abspath(PROGRAM)], "Speak Murmel", "Page loaded: main",
                   settings={"silent_start": False}, store={"first_run_guide": "done"})
    minimal = [os.path.abspath(REFERENCE)]
    same = ["--no-compositing"] if software_rendering() else []
    refs = [("defaults", minimal), ("as drawn", minimal + same)]

    # A window to give the focus to while the measured one is in the background.
    sink = subprocess.Popen(["xmessage", "-name", "focus-sink", "-title", "focus-sink", "background window"])
    try:
        sink_id = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^focus-sink$").split(), 10)[0]
        rows = []

        def subjects(*extra):
            return [ours] + [Subject("minimal", argv + list(extra), "Minimal", "page loaded") for _, argv in refs]

        rows.append(("start to page loaded (s, median of %d)" % a.starts, [start_up(s, a.starts) for s in subjects()]))
        idle_figures = [idle(s, sink_id, a.idle) for s in subjects()]
        for state in ("focused", "unfocused", "hidden"):
            rows.append(("idle CPU, main window %s (s over %g s)" % (state, a.idle), [f[state] for f in idle_figures]))
        # A recording that the silence stop does not end during the measurement.
        recorder = Subject("murmel", [os.path.abspath(PROGRAM)], "Speak Murmel", "Page loaded: main",
                           settings={"silent_start": False, "model_path": os.path.abspath(os.path.join(FIXTURES, "models"))},
                           store={"first_run_guide": "done", "auto_stop_seconds": "600"})
        busy = recording(recorder, sink_id, a.idle)
        for state in ("unfocused", "hidden"):
            rows.append(("CPU recording, main window %s (reference: at rest)" % state,
                         [busy[state]] + [f[state] for f in idle_figures[1:]]))
        rows.append(("PSS of all processes at rest (MiB; reference: two views)",
                     [resident(s) for s in subjects("--views", "2")]))
    finally:
        sink.terminate()

    width = max(len(r[0]) for r in rows)
    print("program drawn %s compositing" % ("without" if same else "with"))
    head = ["murmel"] + ["minimal, %s" % n for n, _ in refs]
    print("%-*s %10s %18s %18s %12s %12s" % (width, "measure", *head, "vs defaults", "vs as drawn"))
    for name, (x, y1, y2) in rows:
        def ratio(y):
            return "%.2f" % (x / y) if y > 0 else ("1.00" if x == 0 else "inf")
        print("%-*s %10.3f %18.3f %18.3f %12s %12s" % (width, name, x, y1, y2, ratio(y1), ratio(y2)))


if __name__ == "__main__":
    sys.exit(main())
