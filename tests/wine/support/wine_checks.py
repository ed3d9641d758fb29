"""Helpers of the Python tests under Wine: checks that print as they go and
are kept for the end, Windows paths of Unix ones, and a Wine command's
output."""
import subprocess
import tempfile

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")  # Wine's Z: is the Unix root


def wine_output(*args):
    # Wine's helper processes inherit the output handles: a file, never a
    # pipe, or reading to the end waits for them.
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", *args], stdout=out, stderr=subprocess.DEVNULL, timeout=60, check=True)
        out.seek(0)
        return out.read().decode().strip()
