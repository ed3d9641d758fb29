"""The Linux host never writes a settings or shortcuts file that its next
start would not read (tests/support/settings_limit.py has the table)."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402
import settings_limit  # noqa: E402

with tempfile.TemporaryDirectory() as world:
    settings = os.path.join(world, "data", "com.murmel.app", "settings.json")
    failures = settings_limit.run(world, lambda: Invoke(world), settings, lambda path: path)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
