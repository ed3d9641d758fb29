"""Starts of murmel-invoke whose input ends at once while its start-up model
load runs: each must clean up and exit 0, whatever the loading thread is
doing inside the speech toolkit. Used by the Linux and the Wine test."""
import os
import subprocess
import tempfile

RUNS = 20
LIMIT = 60  # seconds; a run still going then has hung (two busy cores start Wine slowly)


def start_with_empty_input(command, cwd, env, cache):
    """One start with its input closed at once; None when it exited 0 after
    its clean-up (the exit line printed, `cache` removed), else what went
    wrong."""
    os.makedirs(cache, exist_ok=True)
    # Files, not pipes: Wine's helper processes inherit the streams.
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=err)
        try:
            code = proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            code = None
        err.seek(0)
        console = err.read().decode(errors="replace").splitlines()
    if code is None:
        return f"hung for more than {LIMIT} s: {console[-3:]}"
    if code != 0:
        return f"exit status {code}: {console[-3:]}"
    if "App exiting, cleaning up..." not in console:
        return f"exited without its clean-up: {console[-3:]}"
    if os.path.exists(cache):
        return "the playback cache is still there"
    return None


def loop(command, cwd, env, cache, runs=RUNS):
    """The faults of `runs` starts, one text each (empty when all were clean)."""
    faults = []
    for run in range(runs):
        fault = start_with_empty_input(command, cwd, env, cache)
        if fault:
            faults.append(f"run {run + 1}: {fault}")
    return faults
