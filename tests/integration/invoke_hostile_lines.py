"""murmel-invoke against the hostile lines of tests/support/hostile_lines.py."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from hostile_lines import report, rows  # noqa: E402
from invoke_host import Invoke  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as world:
        host = Invoke(world)
        try:
            failures = rows(host, os.path.join(world, "data", "com.murmel.app"))
        finally:
            host.close()
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
