"""A whole dictation with the real program, from the shortcut to the typed text.

The program runs under Xvfb with its pages, the fixture models and the virtual
microphone. A GTK entry of another process has the focus. `xdotool key alt+s`
goes through the keyboard hook to the page, which starts the recording; a
speech file of two sentences is played into the microphone; the stand-in
recogniser's text must appear in the entry, once per sentence; Delete (a stop
key) ends the recording; each utterance leaves a recording archive.

Then the session ends the program with SIGTERM, as a session manager does: it
cleans up like the tray's "quit", so the playback cache goes and the user's
clipboard text, which the paste put back and the program serves, passes to the
clipboard manager (the tests' own) and survives the program.

Prints the latencies it measured: end of the played speech to the text in the
entry, and the "Result" line (sent with "asr-result") to the text.
"""
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

BUILD = os.environ.get("MURMEL_BUILD_DIR", "build")
SOURCE = os.environ.get("MURMEL_SOURCE_DIR", ".")
FIXTURES = os.environ.get("MURMEL_FIXTURES", os.path.join(BUILD, "fixtures"))
PROGRAM = os.path.join(BUILD, "murmel")
ARTIFACTS = os.path.join(BUILD, "e2e-artifacts")
EXPECTED = "Hello, world."  # what the stand-in recogniser answers with ITN on
CLIPBOARD_MANAGER = os.path.join(BUILD, "tests", "clipboard_manager")
USER_CLIPBOARD = "the user's clipboard ✓"

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


class Lines:
    """Lines of a process's stream, each with the time it arrived."""

    def __init__(self, stream, log_path):
        self.lines = []
        self.cond = threading.Condition()
        self.log = open(log_path, "w")
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.rstrip("\n")
            with self.cond:
                self.lines.append((time.monotonic(), line))
                self.log.write(line + "\n")
                self.log.flush()
                self.cond.notify_all()

    def wait(self, pred, timeout, start=0):
        """The first (time, line) from index `start` on that matches, or None."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, line in self.lines[start:]:
                    if pred(line):
                        return t, line
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def count(self):
        with self.cond:
            return len(self.lines)


def speech_ends(path):
    """Seconds from the start of a 16-bit WAVE file to the end of each stretch of
    speech (stretches are parted by at least 0.5 s under 1% of full scale)."""
    with wave.open(path) as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        data = w.readframes(w.getnframes())
    step = rate // 100 * width * channels
    loud = []
    for i in range(0, len(data) - step + 1, step):
        frame = data[i:i + step]
        peak = max(abs(int.from_bytes(frame[k:k + 2], "little", signed=True)) for k in range(0, len(frame), 2))
        loud.append(peak > 327)
    ends, last_loud, gap = [], None, 0
    for k, is_loud in enumerate(loud):
        if is_loud:
            last_loud, gap = k, 0
        elif last_loud is not None:
            gap += 1
            if gap == 50:
                ends.append((last_loud + 1) / 100)
                last_loud = None
    if last_loud is not None:
        ends.append((last_loud + 1) / 100)
    return ends


def main():
    if not os.path.exists(PROGRAM) or not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        print("needs the program, a display and the PulseAudio server of scripts/test")
        return 77
    os.makedirs(ARTIFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="murmel-dictation-")
    env = dict(os.environ)
    for name in ("DATA", "CONFIG", "CACHE", "STATE"):
        env["XDG_%s_HOME" % name] = os.path.join(work, name.lower())
        os.makedirs(env["XDG_%s_HOME" % name])
    env.pop("MURMEL_AUTOMATION", None)
    app_dir = os.path.join(env["XDG_DATA_HOME"], "com.murmel.app")
    os.makedirs(app_dir)
    with open(os.path.join(app_dir, "settings.json"), "w") as f:
        json.dump({"model_path": os.path.join(FIXTURES, "models"), "data_path": None,
                   "silent_start": True, "vad_threshold": 0.4, "primary_language": "en"}, f)

    procs = []
    try:
        # The application being typed into, with the focus.
        entry = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "tests/fixtures/gtk_entry_window.py")],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env, cwd=work)
        procs.append(entry)
        entry_lines = Lines(entry.stdout, os.path.join(ARTIFACTS, "dictation-entry.log"))
        check(entry_lines.wait(lambda l: l.startswith("ready "), 15) is not None, "the test entry has the focus")
        manager = subprocess.Popen([CLIPBOARD_MANAGER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                   env=env)
        procs.append(manager)
        manager_lines = Lines(manager.stdout, os.path.join(ARTIFACTS, "dictation-clipboard-manager.log"))
        check(manager_lines.wait(lambda l: l == "ready", 10) is not None, "a clipboard manager runs")
        entry.stdin.write("clip " + json.dumps(USER_CLIPBOARD) + "\n")
        entry.stdin.flush()
        check(entry_lines.wait(lambda l: l == "clip-set", 5) is not None, "the user's text is on the clipboard")

        app = subprocess.Popen([PROGRAM], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               env=env, cwd=work)
        procs.append(app)
        out = Lines(app.stdout, os.path.join(ARTIFACTS, "dictation-out.log"))
        check(out.wait(lambda l: l == "Models initialized successfully.", 60) is not None, "models loaded at start-up")

        # The page answers the shortcut once it has loaded; until then the
        # event finds no listener and nothing happens, so pressing again is safe.
        started = None
        for _ in range(15):
            mark = out.count()
            subprocess.run(["xdotool", "key", "alt+s"], env=env, check=True)
            started = out.wait(lambda l: l == "Listening...", 2, mark)
            if started:
                break
        check(started is not None, "Alt+S made the page start a recording")
        if not started:
            return 1
        time.sleep(0.5)

        played_from = out.count()
        speech = os.path.join(FIXTURES, "speech_16k.wav")
        play_start = time.monotonic()
        subprocess.run(["paplay", "-d", "murmel_sink", os.path.join(FIXTURES, "speech_16k.wav")], env=env,
                       check=True, timeout=60)

        both = EXPECTED * 2
        typed = entry_lines.wait(lambda l: l.startswith("text ") and json.loads(l[5:]) == both, 30)
        check(typed is not None, "the text of both sentences was typed into the entry: %r" % both)
        texts = [(t, json.loads(l[5:])) for t, l in entry_lines.lines if l.startswith("text ")]
        first_text = next((t for t, s in texts if s == EXPECTED), None)
        # A pasted result is archived and announced after its paste.
        second = out.wait(lambda l: l.startswith("Result (") and l != first_result[1], 10, played_from) \
            if (first_result := out.wait(lambda l: l.startswith("Result ("), 10, played_from)) else None
        results = [(t, l) for t, l in out.lines[played_from:] if l.startswith("Result (")] if second else []
        check(len(results) == 2 and all(EXPECTED in l and "[Audio: " in l for _, l in results),
              "two results announced")

        mark = out.count()
        subprocess.run(["xdotool", "key", "Delete"], env=env, check=True)
        check(out.wait(lambda l: l == "Stop key pressed (Delete). Stopping recording...", 30, mark) is not None,
              "Delete stopped the recording")
        check(out.wait(lambda l: l == "Flushing VAD buffer...", 5, mark) is not None, "the recording flushed and ended")

        recordings = os.path.join(app_dir, "recordings")
        archives = sorted(os.listdir(recordings)) if os.path.isdir(recordings) else []
        check(len(archives) == 2 and all(a.startswith("rec_") and a.endswith(".recpak") for a in archives),
              "one archive per utterance: %s" % archives)

        # The session ends the program.
        cache = os.path.join(app_dir, "playback_cache")
        os.makedirs(cache)
        with open(os.path.join(cache, "rec_1.wav"), "wb") as f:
            f.write(b"RIFF deciphered audio")
        mark = out.count()
        app.send_signal(signal.SIGTERM)
        try:
            code = app.wait(15)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, "SIGTERM ends the program with code 0 (got %r)" % code)
        check(out.wait(lambda l: l == "App exiting, cleaning up...", 5, mark) is not None,
              "SIGTERM went through the exit path")
        check(not os.path.exists(cache), "the playback cache is gone after SIGTERM")
        mark = manager_lines.count()
        manager.stdin.write("read\n")
        manager.stdin.flush()
        kept = manager_lines.wait(lambda l: l.startswith("clipboard "), 5, mark)
        check(kept is not None and json.loads(kept[1][len("clipboard "):]) == USER_CLIPBOARD,
              "the user's clipboard text survives the program: %s" % (kept[1] if kept else None))
        check(not [l for _, l in out.lines if "clipboard manager" in l], "nothing said about the clipboard manager")

        ends = speech_ends(speech)
        if typed and first_text and len(results) == 2 and len(ends) == 2:
            # paplay starts playing a few ms after it is started; the figures include that.
            for k, (text_time, (result_time, _)) in enumerate(zip([first_text, typed[0]], results)):
                print("latency, sentence %d: end of its speech -> text in the entry: %.0f ms; "
                      "\"asr-result\" -> text: %+.0f ms (the paste comes before the archive and the event)"
                      % (k + 1, (text_time - play_start - ends[k]) * 1000, (text_time - result_time) * 1000))
        return 1 if failures else 0
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
