"""The model commands through murmel-invoke with a model folder made of the
stand-in recogniser and the real Silero model: set_model_path, the file check,
reload_models and its events, is_model_loaded."""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

build = os.environ["MURMEL_BUILD_DIR"]
fixtures = os.environ["MURMEL_FIXTURES"]
SKIP = 77  # the command this test needs is not built yet


class Invoke:
    def __init__(self, world):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        for name in ("DATA", "CONFIG", "CACHE", "STATE"):
            env[f"XDG_{name}_HOME"] = os.path.join(world, name.lower())
        self.proc = subprocess.Popen([os.path.join(build, "murmel-invoke")], cwd=world, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.console = []
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0

    def _read(self):
        for line in self.proc.stdout:
            try:
                message = json.loads(line)
            except ValueError:
                message = None
            if isinstance(message, dict):
                self.lines.put(message)
            else:
                self.console.append(line.rstrip("\n"))

    def _next(self, until):
        message = self.lines.get(timeout=max(0.0, until - time.monotonic()))
        return message

    def call(self, cmd, args=None):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        until = time.monotonic() + 30
        while True:
            message = self._next(until)
            if message.get("id") == self.next_id:
                return message

    def event(self, name, timeout=60):
        until = time.monotonic() + timeout
        while True:
            message = self._next(until)
            if message.get("event") == name or message.get("event", "").startswith("models-"):
                return message

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


def main():
    with tempfile.TemporaryDirectory() as world:
        host = Invoke(world)
        try:
            check(host.call("is_model_loaded") == {"id": 1, "ok": False}, "no models before a load")
            check(host.call("check_model_files_exist")["ok"] is False, "no files without a model folder")

            # A folder without the recogniser: the reload fails with the load's text.
            empty = os.path.join(world, "empty_models")
            os.mkdir(empty)
            answer = host.call("set_model_path", {"path": empty})
            if "not available yet" in str(answer.get("err", "")):
                print("SKIP: set_model_path is not built yet")
                sys.exit(SKIP)
            check(answer.get("ok", "missing") is None, f"set_model_path answers null: {answer}")
            check(host.call("check_model_files_exist")["ok"] is False, "empty folder fails the check")
            check(host.call("reload_models")["ok"] is None, "reload_models answers null at once")
            error = host.event("models-error")
            expected = "SenseVoice model not found at: " + os.path.join(empty, "sensevoice/model.onnx")
            check(error == {"event": "models-error", "payload": expected}, f"models-error: {error}")
            check(host.call("is_model_loaded")["ok"] is False, "a failed load stores nothing")

            models = os.path.join(fixtures, "models")
            check(host.call("set_model_path", {"path": models}).get("ok", "missing") is None, "set_model_path")
            check(host.call("check_model_files_exist")["ok"] is True, "complete folder passes the check")
            check(host.call("reload_models")["ok"] is None, "reload_models answers null at once")
            loaded = host.event("models-loaded")
            check(loaded == {"event": "models-loaded", "payload": None}, f"models-loaded: {loaded}")
            check(host.call("is_model_loaded")["ok"] is True, "the pair is stored")
        finally:
            host.close()
        check("Initializing models in background..." in host.console, "start-up loader ran")
        print("ok")


main()
