#!/usr/bin/python3
"""What the web process keeps of each dictation: its PSS after every 100
results, for the program and for a minimal WebKitGTK window
(bench/minimal_webview.c) receiving the same events the same way, in the same
run.

The program runs with its main window hidden (a tray program at work). Each
dictation is the events one recording sends, through the real delivery path
(the page emits them with "plugin:event|emit", the shell hands each to both
pages): "recording-state-changed" true, LEVELS "audio-level" values that move
as speech does, two "debug-log" lines, the "asr-result" line, and
"recording-state-changed" false. The reference gets the same events as the
program's event scripts, one script each.

Prints the PSS after the first 100 results and after each further 100, and
the growth per 100 results after the first 100 of both and their difference.

Run through bench/event_memory.sh, which starts Xvfb, openbox, xcompmgr,
D-Bus and PulseAudio. Options: --results N (default 400, a multiple of 100),
--levels N (default 20).
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "tests", "support")]
from pages_bench import descendants  # noqa: E402
from webdriver_program import Program  # noqa: E402

BUILD = os.environ.get("MURMEL_BUILD_DIR", "build")
REFERENCE = os.path.join(BUILD, "bench", "minimal_webview")
BLOCK = 100


def dictation(k, levels):
    """The events of the k-th dictation, in order."""
    out = [("recording-state-changed", True)]
    # Speech moves the level every block: no two neighbours alike.
    out += [("audio-level", round(0.004 + 0.09 * ((k * 7 + i * 13) % 23) / 23, 6)) for i in range(levels)]
    out += [("debug-log", "Inference: Focus check: yes (Overlay: no)"),
            ("debug-log", "Inference: Pasting: 'Sentence %d.'" % k),
            ("asr-result", "Sentence %d was dictated. [Emotion: <|HAPPY|>] [Event: <|Speech|>] "
                           "[Duration: 1.25s] [Audio: /tmp/recordings/rec_%d.recpak]" % (k, k)),
            ("recording-state-changed", False)]
    return out


def web_processes(root):
    """WebKit's web processes among the descendants of `root`."""
    out = []
    for pid in descendants(root):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().startswith("WebKitWebProces"):
                    out.append(pid)
        except OSError:
            pass
    return out


def pss_mib(pids):
    total = 0
    for pid in pids:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            total += sum(int(l.split()[1]) for l in f if l.startswith("Pss:"))
    return total / 1024


# One dictation's events, emitted by the page one after the other.
EMIT = """const done = arguments[arguments.length - 1];
(async () => {
  for (const [event, payload] of arguments[0])
    await window.__MURMEL__.invoke("plugin:event|emit", {event, payload});
})().then(() => done(true), (e) => done(String(e)));"""


def settle():
    time.sleep(3)  # the last events' work and a collection


def program(results, levels):
    figures = []
    with Program(settings={"silent_start": True}) as p:
        try:
            p.switch("overlay")
            time.sleep(3)  # start-up work settles
            pids = web_processes(p.driver.pid)
            if not pids:
                raise RuntimeError("the program has no web process")
            for k in range(results):
                answer = p.run_async(EMIT, dictation(k, levels))
                if answer is not True:
                    raise RuntimeError("the page could not emit: %r" % answer)
                if (k + 1) % BLOCK == 0:
                    settle()
                    figures.append(pss_mib(pids))
                    print("murmel: %d results, web process PSS %.1f MiB" % (k + 1, figures[-1]), flush=True)
        finally:
            p.end(None, None, None)
    return figures


def script(event, payload):
    # The text the program's shell runs in a page for one event.
    return "window.__MURMEL__&&window.__MURMEL__.__emit(%s,%s);" % (json.dumps(event), json.dumps(payload))


def reference(results, levels):
    figures = []
    proc = subprocess.Popen([os.path.abspath(REFERENCE), "--scripts", "--hidden"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        if proc.stdout.readline().strip() != "page loaded":
            raise RuntimeError("the reference did not load its page")
        time.sleep(3)
        pids = web_processes(proc.pid)
        for k in range(results):
            proc.stdin.write("".join(script(e, v) + "\n" for e, v in dictation(k, levels)))
            proc.stdin.write("mark %d\n" % k)
            proc.stdin.flush()
            if proc.stdout.readline().strip() != "mark %d" % k:
                raise RuntimeError("the reference did not run the scripts")
            if (k + 1) % BLOCK == 0:
                settle()
                figures.append(pss_mib(pids))
                print("minimal: %d results, web process PSS %.1f MiB" % (k + 1, figures[-1]), flush=True)
    finally:
        proc.stdin.close()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
    return figures


def per_block(figures):
    """Growth per 100 results after the first 100."""
    return (figures[-1] - figures[0]) / (len(figures) - 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", type=int, default=400)
    ap.add_argument("--levels", type=int, default=20)
    a = ap.parse_args()
    if a.results < 2 * BLOCK or a.results % BLOCK:
        ap.error("--results must be a multiple of %d, at least %d" % (BLOCK, 2 * BLOCK))

    ours = program(a.results, a.levels)
    ref = reference(a.results, a.levels)
    print()
    print("%-10s %14s %14s" % ("results", "murmel (MiB)", "minimal (MiB)"))
    for i, (x, y) in enumerate(zip(ours, ref)):
        print("%-10d %14.1f %14.1f" % ((i + 1) * BLOCK, x, y))
    g, r = per_block(ours), per_block(ref)
    print("growth per %d results after the first %d: murmel %.1f MiB, minimal %.1f MiB, difference %.1f MiB"
          % (BLOCK, BLOCK, g, r, g - r))


if __name__ == "__main__":
    sys.exit(main())
