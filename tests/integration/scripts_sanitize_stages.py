"""scripts/sanitize runs every stage although an earlier one failed, leaves
out only what needs a build that failed, lists each stage with its result
and exits with 1. Both of its builds fail here at once: their folders hold a
build file that is not one."""
import os
import re
import subprocess
import sys
import tempfile

source = os.environ.get("MURMEL_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

with tempfile.TemporaryDirectory() as folder:
    env = dict(os.environ)
    for name, variable in (("sanitize", "MURMEL_SANITIZE_BUILD_DIR"), ("tsan", "MURMEL_TSAN_BUILD_DIR")):
        os.mkdir(os.path.join(folder, name))
        with open(os.path.join(folder, name, "build.ninja"), "w") as f:
            f.write("not a build file\n")
        env[variable] = os.path.join(folder, name)
    run = subprocess.run(["bash", os.path.join(source, "scripts", "sanitize")], env=env,
                         capture_output=True, text=True, timeout=120)

summary = run.stdout[run.stdout.find("== sanitizer run, stage by stage:"):].splitlines()[1:]
want = [
    ("address and undefined build", "FAILED"),
    ("fuzzing", "not run: address and undefined build failed"),
    ("address and undefined tests", "not run: address and undefined build failed"),
    ("thread build", "FAILED"),
    ("thread tests", "not run: thread build failed"),
]
got = [tuple(re.split(r"\s{2,}", line.strip(), maxsplit=1)) for line in summary]
failures = []
if run.returncode != 1:
    failures.append(f"status {run.returncode}")
if [name for name, _ in got] != [name for name, _ in want] \
        or any(not result.startswith(w) for (_, result), (_, w) in zip(got, want)):
    failures.append("summary:\n" + "\n".join(summary))
for f in failures:
    print("FAIL", f, "\n", run.stdout, run.stderr)
sys.exit(1 if failures else 0)
