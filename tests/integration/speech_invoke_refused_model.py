"""The Linux host with a model folder the runtime refuses
(tests/support/refused_model.py has the table)."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402
import refused_model  # noqa: E402

with tempfile.TemporaryDirectory() as world:
    settings = os.path.join(world, "data", "com.murmel.app", "settings.json")
    failures = refused_model.run(world, lambda: Invoke(world), settings, lambda path: path,
                                 os.environ["MURMEL_FIXTURES"])
if failures:
    sys.exit(1)
print("ok")
