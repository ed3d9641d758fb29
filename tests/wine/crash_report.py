"""A crash of a program under Wine, on the main thread, on another thread and
by an MSVC C++ exception that nobody catches (what the speech toolkit's DLLs
throw): one line on standard error, nothing more on standard output than the
program wrote itself, a nonzero status, and no debugger or dialog that keeps
the process alive (the test's display is set)."""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from wine_checks import check, failures  # noqa: E402

FIXTURE = os.path.join(os.environ["MURMEL_BUILD_DIR"], "tests", "wine", "wine_fixture.exe")
LIMIT = 60  # seconds; a crash dialog or a debugger waits for ever

for kind, code in (("access", 0xC0000005), ("thread", 0xC0000005), ("msvc-throw", 0xE06D7363)):
    # Files, not pipes: Wine's helper processes inherit the streams.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(["wine", FIXTURE, "crash", kind], stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            status = proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = None
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode(errors="replace")
        stderr = err.read().decode(errors="replace")
    check(status is not None, f"{kind}: ended within {LIMIT} s")
    check(stdout.replace("\r\n", "\n") == "ready\n", f"{kind}: nothing on standard output but its own line: {stdout!r}")
    line = f"fatal: unhandled exception 0x{code:08X} at 0x"
    check(line in stderr, f"{kind}: {line!r} on standard error: {stderr[-300:]!r}")
    # Wine hands the low byte of the exception code to the Unix status.
    check(status == code & 0xFF, f"{kind}: exit status {status}, expected {code & 0xFF}")

if failures:
    sys.exit(1)
print("ok")
