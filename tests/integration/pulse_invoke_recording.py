"""Recordings through murmel-invoke from the virtual microphone "MurmelMic":
a label that matches nothing ends the recording with a pipeline error; a
recording stopped and started again at once ends while the new one runs; and
the new one hears a played speech file and yields recognised segments.

Needs the fixture models and the segmentation loop; exits 77 (skipped) while
this build cannot load models through set_model_path and reload_models or the
loop is still a placeholder.
"""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

BUILD = os.environ["MURMEL_BUILD_DIR"]
FIXTURES = os.environ["MURMEL_FIXTURES"]
SKIP = 77


class Invoke:
    def __init__(self, home):
        # No display: a keyboard hook or a paste here would act on the other
        # tests' windows on the shared X server.
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        # Private settings and archives: other tests share the services' XDG folders.
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env[name] = os.path.join(home, name.lower())
            os.makedirs(env[name], exist_ok=True)
        self.proc = subprocess.Popen([os.path.join(BUILD, "murmel-invoke")], cwd=home, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, bufsize=1)
        self.lines = queue.Queue()  # (stream, text)
        self.seen = []
        self.next_id = 0
        for stream in ("stdout", "stderr"):
            threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in getattr(self.proc, stream):
            self.lines.put((stream, line.rstrip("\n")))

    def send(self, cmd, args=None):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        return self.next_id

    def wait(self, match, timeout):
        """The first line (old or new) for which match(stream, text) holds, else None."""
        for stream, text in self.seen:
            if match(stream, text):
                return text
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                stream, text = self.lines.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                break
            self.seen.append((stream, text))
            if match(stream, text):
                return text
        return None

    def answer(self, call_id, timeout=10):
        def is_answer(stream, text):
            return stream == "stdout" and text.startswith("{") and json.loads(text).get("id") == call_id
        text = self.wait(is_answer, timeout)
        assert text is not None, f"no answer to call {call_id}"
        return json.loads(text)

    def events(self, name):
        out = []
        for stream, text in self.seen:
            if stream == "stdout" and text.startswith('{"event"'):
                line = json.loads(text)
                if line["event"] == name:
                    out.append(line["payload"])
        return out

    def wait_events(self, name, count, timeout):
        end = time.monotonic() + timeout
        while len(self.events(name)) < count and time.monotonic() < end:
            self.wait(lambda s, t: False, 0.1)
        return self.events(name)

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def main():
    if os.path.exists(os.path.join(os.environ["MURMEL_SOURCE_DIR"], "src/pipeline/segmentation_pending.cpp")):
        print("skipped: the segmentation loop is not built yet")
        return SKIP
    with tempfile.TemporaryDirectory() as home:
        host = Invoke(home)
        try:
            return run(host, home)
        finally:
            host.close()


def run(host, home):
    answer = host.answer(host.send("set_model_path", {"path": os.path.join(FIXTURES, "models")}))
    if "err" in answer:
        print("skipped: set_model_path:", answer["err"])
        return SKIP
    assert "ok" in host.answer(host.send("set_data_path", {"path": os.path.join(home, "data")}))
    host.send("reload_models")
    assert host.wait(lambda s, t: '"event":"models-loaded"' in t or '"event":"models-error"' in t, 120)
    assert host.events("models-loaded"), host.events("models-error")

    # A label that matches nothing: null, then the pipeline error and false.
    # The line in it stays inside the console lines that print it, escaped.
    label = 'No Such Mic\n{"id":99,"ok":"forged"}'
    assert host.answer(host.send("start_recording", {"deviceLabel": "[Wasapi] " + label})) \
        == {"id": host.next_id, "ok": None}
    escaped = label.replace("\n", "\\n")
    assert host.wait(lambda s, t: s == "stderr" and t == "Pipeline error: Device not found: " + escaped, 10)
    assert host.wait(lambda s, t: s == "stderr" and t.startswith("Looking for device: ") and escaped in t, 0)
    assert not host.wait(lambda s, t: s == "stdout" and "forged" in t, 0)
    assert host.wait_events("recording-state-changed", 2, 10) == [True, False]
    assert host.answer(host.send("get_recording_status"))["ok"] is False

    # Stop and start again at once: the first recording must end (it flushes)
    # while the second runs, and the second then hears the played speech.
    assert host.answer(host.send("start_recording"))["ok"] is None
    # Its first level event: it is feeding the detector.
    assert host.wait(lambda s, t: t.startswith('{"event":"audio-level"'), 10)
    host.send("stop_recording")
    assert host.answer(host.send("start_recording"))["ok"] is None
    assert host.answer(host.send("start_recording"))["ok"] is None  # already recording: nothing
    assert host.wait(lambda s, t: t == "Flushing VAD buffer...", 15), \
        "the stopped recording ran on: " + repr([t for _, t in host.seen[-30:] if "audio-level" not in t])
    assert host.answer(host.send("get_recording_status"))["ok"] is True
    for line in ("Using audio host: PulseAudio", "Using input device: MurmelMic", "Listening..."):
        assert host.wait(lambda s, t: t == line, 0), line
    subprocess.run(["paplay", "-d", "murmel_sink", os.path.join(FIXTURES, "speech_16k.wav")], check=True)
    results = host.wait_events("asr-result", 2, 30)
    stop = host.answer(host.send("stop_recording"))
    assert stop["ok"] == {"id": "stopped", "timestamp": 0, "duration": 0, "text": "", "audioUrl": "",
                          "emotion": "neutral"}, stop
    assert len(results) >= 2, f"segments recognised: {results}"
    assert host.events("recording-state-changed") == [True, False, True, False, True, False]
    print("asr-results:", results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
