"""murmel-invoke as a long-running host: one JSON command a line in, its answer
and every event out on standard output; the console lines, which the host sends
to standard error, are kept apart. `world` is the working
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
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.lines = queue.Queue()
        self.stray = []  # lines on standard output that are no JSON object
        self.console = []
        self.early = []  # events that came while a call waited for its answer
        self.others = []  # answers to ids nobody waited for
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_console, daemon=True).start()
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
                self.stray.append(line.rstrip("\n"))

    def _read_console(self):
        for line in self.proc.stderr:
            self.console.append(line.rstrip("\n"))

    def _next(self, until, waiting_for):
        try:
            return self.lines.get(timeout=max(0.0, until - time.monotonic()))
        except queue.Empty:
            raise TimeoutError(f"no {waiting_for} in time") from None

    def call(self, cmd, args=None):
        self.next_id += 1
        return self.send_line(json.dumps({"id": self.next_id, "cmd": cmd, "args": args or {}}), self.next_id, cmd)

    def send_line(self, line, answer_id, what="the line", timeout=30):
        """Sends one raw input line and gives the answer tagged `answer_id`;
        answers to other ids are kept in `others`."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        until = time.monotonic() + timeout
        while True:
            message = self._next(until, f"answer to {what}")
            if "event" in message:
                self.early.append(message)
            elif message.get("id") == answer_id:
                return message
            else:
                self.others.append(message)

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

    def console_line(self, match, timeout=10):
        """The first console line for which match(line) holds, else None; the
        console comes on its own stream, so a line may trail the answers."""
        until = time.monotonic() + timeout
        while True:
            found = next((line for line in self.console if match(line)), None)
            if found is not None or time.monotonic() >= until:
                return found
            time.sleep(0.05)

    def close(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass  # the host has ended already
        self.proc.wait(timeout=30)
