"""The Windows host under Wine never writes a settings or shortcuts file that
its next start would not read (tests/support/settings_limit.py has the table)."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402
import settings_limit  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from wine_checks import wine_output, windows_path  # noqa: E402

host = ["wine", os.path.join(os.environ["MURMEL_BUILD_DIR"], "murmel-invoke.exe")]
app_dir = os.path.join(wine_output("winepath", "-u", wine_output("cmd", "/c", "echo %APPDATA%")), "com.murmel.app")
# The prefix lives for the whole run: start from a fresh installation and
# leave one behind.
shutil.rmtree(app_dir, ignore_errors=True)
with tempfile.TemporaryDirectory() as world:
    failures = settings_limit.run(world, lambda: Invoke(world, command=host), os.path.join(app_dir, "settings.json"),
                                  windows_path)
shutil.rmtree(app_dir, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
