"""The Windows host under Wine with a model folder the runtime refuses
(tests/support/refused_model.py has the table): the toolkit's DLLs throw MSVC
C++ exceptions there."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402
import refused_model  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from wine_checks import prefix_settings, windows_path  # noqa: E402

host = ["wine", os.path.join(os.environ["MURMEL_BUILD_DIR"], "murmel-invoke.exe")]
with prefix_settings() as settings, tempfile.TemporaryDirectory() as world:
    failures = refused_model.run(world, lambda: Invoke(world, command=host), settings, windows_path,
                                 os.environ["MURMEL_FIXTURES"])
if failures:
    sys.exit(1)
print("ok")
