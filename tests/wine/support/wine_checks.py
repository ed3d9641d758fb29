"""Helpers of the Python tests under Wine: checks that print as they go and
are kept for the end, Windows paths of Unix ones, a Wine command's output,
and the prefix's settings file."""
import contextlib
import os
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


@contextlib.contextmanager
def prefix_settings():
    """The path of murmel's "settings.json" in the prefix, which the whole run
    shares: what the test leaves there is replaced by what was there before."""
    settings = os.path.join(wine_output("winepath", "-u", wine_output("cmd", "/c", "echo %APPDATA%")),
                            "com.murmel.app", "settings.json")
    saved = open(settings, "rb").read() if os.path.exists(settings) else None
    try:
        yield settings
    finally:
        if saved is None:
            if os.path.exists(settings):
                os.remove(settings)
        else:
            with open(settings, "wb") as f:
                f.write(saved)
