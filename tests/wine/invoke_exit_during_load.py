"""murmel-invoke.exe under Wine around a model load, on two cores:
- with a model folder in its settings and its input ended at once, every
  start cleans up and exits 0 while the start-up load runs
  (support/exit_during_load.py);
- a model folder set and loaded while other commands start threads of their
  own (the selection's capture, the device list): every run answers its last
  line and ends when its input ends."""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from exit_during_load import LIMIT, RUNS, loop  # noqa: E402
from invoke_host import Invoke  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from wine_checks import check, failures, prefix_settings, windows_path  # noqa: E402

BUILD = os.environ["MURMEL_BUILD_DIR"]
FIXTURES = os.environ["MURMEL_FIXTURES"]
TWO_CORES = ["taskset", "-c", "0,1"]
PROGRAM = TWO_CORES + ["wine", os.path.join(BUILD, "murmel-invoke.exe")]


def load_while_threads_start(world):
    """One run of the sequence; None when the last line was answered and the
    host ended 0 with its input, else what went wrong."""
    models = windows_path(os.path.join(FIXTURES, "models"))
    lines = [("set_model_path", {"path": models}), ("reload_models", {}), ("capture_selection", {}),
             ("get_history", {}), ("get_audio_devices", {}), ("get_history", {})]
    host = Invoke(world, command=PROGRAM, display=True)
    try:
        for number, (cmd, args) in enumerate(lines[:-1], 1):
            host.proc.stdin.write(json.dumps({"id": number, "cmd": cmd, "args": args}) + "\n")
            host.proc.stdin.flush()
            time.sleep(0.05)
        last = json.dumps({"id": len(lines), "cmd": lines[-1][0], "args": lines[-1][1]})
        try:
            answer = host.send_line(last, len(lines), timeout=LIMIT)
        except TimeoutError:
            return "the last line was not answered"
        if answer != {"id": len(lines), "ok": []}:
            return f"the last answer: {answer}"
        host.proc.stdin.close()
        try:
            code = host.proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            return "did not end with its input"
        return None if code == 0 else f"exit status {code}"
    finally:
        if host.proc.poll() is None:
            host.proc.kill()
            host.proc.wait()


def main(settings):
    with tempfile.TemporaryDirectory(prefix="murmel-wine-exit-") as world:
        data = os.path.join(world, "data")
        os.makedirs(os.path.dirname(settings), exist_ok=True)
        with open(settings, "w") as f:
            json.dump({"model_path": windows_path(os.path.join(FIXTURES, "models")), "data_path": windows_path(data)},
                      f)
        faults = loop(PROGRAM, world, dict(os.environ), os.path.join(data, "playback_cache"))
        check(not faults, f"{RUNS} starts with their input ended during the start-up load exit 0: {faults}")

        faults = []
        for run in range(RUNS):
            if os.path.exists(settings):
                os.remove(settings)  # no start-up load: the reload is the one
            fault = load_while_threads_start(world)
            if fault:
                faults.append(f"run {run + 1}: {fault}")
        check(not faults, f"{RUNS} loads beside the selection's capture and the device list end well: {faults}")

    if failures:
        sys.exit(1)
    print("ok")


with prefix_settings() as path:
    main(path)
