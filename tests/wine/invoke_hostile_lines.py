"""murmel-invoke.exe under Wine against the hostile lines of
tests/support/hostile_lines.py."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hostile_lines import report, rows  # noqa: E402
from invoke_host import Invoke  # noqa: E402

BUILD = os.environ["MURMEL_BUILD_DIR"]


def wine_output(*args):
    # Wine's helper processes inherit the output handles: a file, never a pipe.
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", *args], stdout=out, stderr=subprocess.DEVNULL, timeout=60, check=True)
        out.seek(0)
        return out.read().decode().strip()


def main():
    roaming = wine_output("cmd", "/c", "echo %APPDATA%")
    settings_dir = os.path.join(wine_output("winepath", "-u", roaming), "com.murmel.app")
    # The run shares the prefix: the host starts without settings, and they are put back.
    settings = os.path.join(settings_dir, "settings.json")
    saved = open(settings, "rb").read() if os.path.exists(settings) else None
    if saved is not None:
        os.remove(settings)
    try:
        with tempfile.TemporaryDirectory() as world:
            host = Invoke(world, command=["wine", os.path.join(BUILD, "murmel-invoke.exe")])
            try:
                failures = rows(host, settings_dir)
            finally:
                host.close()
    finally:
        if saved is not None:
            with open(settings, "wb") as f:
                f.write(saved)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
