"""murmel-invoke.exe under Wine with the desktop: Alt+S sent with SendInput by
another process reaches the host's keyboard hook as a toggle request; a
recording from the PulseAudio virtual microphone through WASAPI gives
"asr-result" events with the stand-in model; run_installer refuses an
unsigned file and starts nothing."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from wine_checks import check, failures, windows_path  # noqa: E402

BUILD = os.environ["MURMEL_BUILD_DIR"]
FIXTURES = os.environ["MURMEL_FIXTURES"]


def wine(*args):
    subprocess.run(["wine", *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)


def shortcut(host):
    # The hook thread starts with the host and says nothing once it is in
    # place: press until it answers, within a generous limit.
    until = time.monotonic() + 60
    seen = None
    while seen is None and time.monotonic() < until:
        wine(os.path.join(BUILD, "tests", "wine", "wine_fixture.exe"), "alt-s")
        try:
            seen = host.event("request-toggle-recording", 3)
        except TimeoutError:
            pass
    check(seen is not None and seen["event"] == "request-toggle-recording",
          f"Alt+S from another process reaches the hook as a toggle request: {seen}")


def installer(host):
    unsigned = os.path.join(BUILD, "tests", "wine", "installers", "unsigned_installer.exe")
    marker = unsigned + ".started"
    if os.path.exists(marker):
        os.remove(marker)
    answer = host.call("run_installer", {"path": windows_path(unsigned)})
    check(answer.get("err", "").startswith("Installer refused: ") and "0x800B0100" in answer.get("err", ""),
          f"an unsigned installer is refused: {answer}")
    time.sleep(1.5)  # the stand-in marks its start at once
    check(not os.path.exists(marker), "the refused installer did not start")


def recording(host, world):
    models = os.path.join(FIXTURES, "models")
    check(host.call("set_model_path", {"path": windows_path(models)}).get("ok", "x") is None, "set_model_path")
    check(host.call("set_data_path", {"path": windows_path(os.path.join(world, "data"))}).get("ok", "x") is None,
          "set_data_path")
    host.call("reload_models")
    loaded = host.event("models-loaded", 120)
    check(loaded["event"] == "models-loaded", f"the models load from the speech toolkit's DLL: {loaded}")
    if loaded["event"] != "models-loaded":
        return
    # A device label holding a protocol line: the console lines print it escaped.
    label = 'No Such Mic\n{"id":99,"ok":"forged"}'
    check(host.call("start_recording", {"deviceLabel": label}).get("ok", "x") is None, "start_recording, no such mic")
    escaped = label.replace("\n", "\\n")
    check(host.console_line(lambda l: l == "Pipeline error: Device not found: " + escaped) is not None and
          host.console_line(lambda l: l.startswith("Looking for device: ") and escaped in l, 0) is not None and
          not host.stray and not host.others,
          f"the device label stays inside its console lines: {host.console} {host.stray} {host.others}")
    check(host.call("start_recording").get("ok", "x") is None, "start_recording")
    host.event("audio-level", 20)  # the capture runs and feeds the detector
    subprocess.run(["paplay", "-d", "murmel_sink", os.path.join(FIXTURES, "speech_16k.wav")], check=True)
    results = []
    try:
        while len(results) < 2:
            results.append(host.event("asr-result", 30)["payload"])
    except TimeoutError:
        pass
    host.call("stop_recording")
    check(host.console_line(lambda l: l == "Using audio host: Wasapi") is not None, "the WASAPI host records")
    check(len(results) >= 2, f"two sentences recognised: {results}")


def main():
    with tempfile.TemporaryDirectory() as world:
        host = Invoke(world, command=["wine", os.path.join(BUILD, "murmel-invoke.exe")], display=True)
        try:
            shortcut(host)
            installer(host)
            recording(host, world)
        finally:
            host.close()
    if failures:
        print("failed:", *failures, sep="\n  ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
