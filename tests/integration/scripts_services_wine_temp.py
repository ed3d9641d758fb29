"""The test services leave nothing behind once stopped: their own folder goes,
and so does the folder that Wine's server makes for its socket under $TMPDIR
(it keeps that folder when it ends)."""
import os
import shutil
import subprocess
import sys
import tempfile

source = os.environ.get("MURMEL_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
if not shutil.which("wine"):
    print("wine is not installed")
    sys.exit(77)

script = f"""
source {source}/scripts/services/start.sh
murmel_start_wine
wine cmd /c exit 0
echo "$MURMEL_SERVICES_DIR"
murmel_services_stop
"""
with tempfile.TemporaryDirectory() as folder:
    run = subprocess.run(["bash", "-c", script], env=dict(os.environ, TMPDIR=folder), stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=240)
    services = run.stdout.strip().splitlines()[-1] if run.stdout.strip() else ""
    left = sorted(os.listdir(folder))

faults = []
if run.returncode != 0:
    faults.append(f"the services ended with status {run.returncode}: {run.stderr[-2000:]}")
if not services or os.path.exists(services):
    faults.append(f"the services' folder is still there: {services!r}")
if left:
    faults.append(f"left in $TMPDIR: {left}")
if faults:
    print("\n".join(faults))
    sys.exit(1)
print("ok")
