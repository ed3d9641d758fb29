"""murmel-invoke as a long-running host: one JSON command a line in, its answer
and every event out; console lines are kept apart. `world` is the working
directory and the home of the XDG folders. `command` runs another host (the
Windows one under Wine); `display` keeps DISPLAY, which starts the host's
keyboard hook and paste thread."""
import json
import os
import queue
import subprocess
import threading
import time

build = os.environ["MURMEL_BUILD_DIR"]


class Invoke:
    def __init__(self, world, env_extra=None, command=None, display=False):
        env = {k: v for k, v in os.environ.items() if display or k != "DISPLAY"}
        env.update(env_extra or {})
        for name in ("DATA", "CONFIG", "CACHE", "STATE"):
            env[f"XDG_{name}_HOME"] = os.path.join(world, name.lower())
        self.proc = subprocess.Popen(command or [os.path.join(build, "murmel-invoke")], cwd=world, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.console = []
        self.early = []  # events that came while a call waited for its answer
        threading.Thread(target=self._read, daemon=True).start()
        self.next_id = 0
        self.world = world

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

    def _next(self, until, waiting_for):
        try:
            return self.lines.get(timeout=max(0.0, until - time.monotonic()))
        except queue.Empty:
            raise TimeoutError(f"no {waiting_for} in time") from None

    def call(self, cmd, args=None):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        until = time.monotonic() + 30
        while True:
            message = self._next(until, f"answer to {cmd}")
            if message.get("id") == self.next_id:
                return message
            if "event" in message:
                self.early.append(message)

    def event(self, name, timeout=60):
        def wanted(message):
            return message.get("event") == name or message.get("event", "").startswith("models-")
        # A command's work may send its event before the command's own answer.
        for i, message in enumerate(self.early):
            if wanted(message):
                return self.early.pop(i)
        until = time.monotonic() + timeout
        while True:
            message = self._next(until, f"{name} event")
            if wanted(message):
                return message

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
