"""murmel-invoke with a model folder whose recogniser the runtime refuses (an
operator it does not know): the load fails with "models-error" and the
runtime's message, the host answers the lines after it, a good folder then
loads and decodes (the warm-up) in the same process, every standard output
line is JSON, and the end of input ends the host with status 0. Both through
reload_models and at a start whose settings name that folder. Used by the
Linux and the Wine test."""
import json
import os
import subprocess

EXPECTED = "ASR Init failed: Failed to create recognizer: "
OPERATOR = "NoSuchOp"  # the unknown operator of the fixture's graph


def model_folders(world, fixtures):
    """The refused folder (the bad recogniser beside the real detector) and the good one."""
    refused = os.path.join(world, "refused_models")
    os.makedirs(refused, exist_ok=True)
    for name, target in (("sensevoice", ("broken", "bad_graph", "sensevoice")), ("vad", ("models", "vad"))):
        link = os.path.join(refused, name)
        if not os.path.islink(link):
            os.symlink(os.path.join(fixtures, *target), link)
    return refused, os.path.join(fixtures, "models")


def run(world, make_host, settings, host_path, fixtures):
    """The failures, one text each. `make_host()` starts a host in `world`;
    `settings` is the path of its settings file; `host_path` gives a path as
    the host spells it."""
    failures = []
    refused, good = model_folders(world, fixtures)

    def check(condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if not condition:
            failures.append(what)

    def event(host, name):
        try:
            return host.event(name, timeout=120)
        except (TimeoutError, BrokenPipeError):  # the host died, or hangs
            return {"none within 120 s; standard output had": host.stray[:3]}

    def refused_load(case, event):
        payload = event.get("payload", "")
        check(event.get("event") == "models-error" and payload.startswith(EXPECTED) and OPERATOR in payload,
              f"{case}: models-error with the runtime's message: {event}")

    def call(host, cmd, args=None):
        try:
            return host.call(cmd, args)
        except (TimeoutError, BrokenPipeError):  # the host died, or hangs
            return {"no answer": cmd}

    def answered(case, host, cmd, expected):
        answer = call(host, cmd)
        check(answer.get("ok", "missing") == expected,
              f"{case}: {cmd} answered {expected!r} after the refused load: {answer}")

    def ends_well(case, host):
        try:
            host.proc.stdin.close()
        except BrokenPipeError:
            pass  # it has ended already
        try:
            code = host.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            host.proc.kill()
            code = "still running"
        check(code == 0, f"{case}: the end of input ends it with status 0: {code}")
        check(not host.stray, f"{case}: every standard output line is JSON: {host.stray[:5]}")

    # Through reload_models, twice, then a good folder in the same process.
    if os.path.exists(settings):
        os.remove(settings)
    case = "reload_models"
    host = make_host()
    try:
        # Once the start-up loader has found no folder, it can't take the one set here.
        check(host.console_line(lambda line: line.startswith("No model path configured."), timeout=120) is not None,
              f"{case}: the start-up loader found no folder")
        for attempt in range(2):
            check(call(host, "set_model_path", {"path": host_path(refused)}).get("ok", "missing") is None,
                  f"{case}: set_model_path")
            call(host, "reload_models")
            refused_load(f"{case} #{attempt + 1}", event(host, "models-error"))
            answered(case, host, "is_model_loaded", False)
            answered(case, host, "get_history", [])
        call(host, "set_model_path", {"path": host_path(good)})
        call(host, "reload_models")
        loaded = event(host, "models-loaded")
        check(loaded == {"event": "models-loaded", "payload": None}, f"{case}: a good folder loads after it: {loaded}")
        answered(case, host, "is_model_loaded", True)
        decode_errors = [line for line in host.console if line.startswith("transcribe")]
        check(not decode_errors, f"{case}: the good model's warm-up decodes: {decode_errors}")
        ends_well(case, host)
    finally:
        if host.proc.poll() is None:
            host.proc.kill()

    # At a start whose settings name the refused folder.
    case = "start"
    os.makedirs(os.path.dirname(settings), exist_ok=True)
    with open(settings, "w") as f:
        json.dump({"model_path": host_path(refused)}, f)
    host = make_host()
    try:
        refused_load(case, event(host, "models-error"))
        answered(case, host, "get_history", [])
        answered(case, host, "is_model_loaded", False)
        ends_well(case, host)
    finally:
        if host.proc.poll() is None:
            host.proc.kill()
        os.remove(settings)
    return failures
