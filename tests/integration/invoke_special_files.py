"""Special files where the program expects its own regular files: a FIFO as
"settings.json", as a store entry, as a recording and as "model.onnx", and
/dev/zero as a recording. Each is refused at once with "not a regular file"
instead of blocking the program or reading until memory runs out."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402

fixtures = os.environ["MURMEL_FIXTURES"]
REFUSED = "not a regular file"
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")


def session(world, body):
    host = Invoke(world)
    try:
        body(host)
    except Exception as e:  # a call that never answers ends here
        failures.append(f"{body.__name__}: {type(e).__name__} {e}")
    finally:
        host.proc.kill()
        host.proc.wait()


def settings_fifo(host):
    # Start-up reads settings.json, and get_silent_start reads it again.
    check("get_silent_start", host.call("get_silent_start"), {"id": 1, "ok": False})


def data_fifos(host):
    check("load_secure_data", host.call("load_secure_data", {"key": "k"}), {"id": 1, "err": REFUSED})
    recording = os.path.join(host.world, "data", "com.murmel.app", "recordings", "rec_1.recpak")
    check("fifo recording", host.call("prepare_audio_for_playback", {"path": recording}), {"id": 2, "err": REFUSED})
    for i, path in enumerate(["/dev/zero", os.path.join(host.world, "clip.wav")], 3):
        check(path, host.call("prepare_audio_for_playback", {"path": path}), {"id": i, "err": REFUSED})
    models = os.path.join(host.world, "models")
    check("set_model_path", host.call("set_model_path", {"path": models}), {"id": 5, "ok": None})
    check("reload_models", host.call("reload_models"), {"id": 6, "ok": None})
    error = host.event("models-error", timeout=30)
    check("models-error", error.get("event"), "models-error")
    check("models-error names the refusal", REFUSED in str(error.get("payload")), True)


def main():
    with tempfile.TemporaryDirectory() as world:
        app = os.path.join(world, "data", "com.murmel.app")
        os.makedirs(app)
        os.mkfifo(os.path.join(app, "settings.json"))
        session(world, settings_fifo)

    with tempfile.TemporaryDirectory() as world:
        app = os.path.join(world, "data", "com.murmel.app")
        for sub in ("data", "recordings"):
            os.makedirs(os.path.join(app, sub))
        os.mkfifo(os.path.join(app, "data", "k.enc"))
        os.mkfifo(os.path.join(app, "recordings", "rec_1.recpak"))
        os.mkfifo(os.path.join(world, "clip.wav"))
        models = os.path.join(world, "models")
        shutil.copytree(os.path.join(fixtures, "models"), models)
        os.remove(os.path.join(models, "sensevoice", "model.onnx"))
        os.mkfifo(os.path.join(models, "sensevoice", "model.onnx"))
        session(world, data_fifos)

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("ok")


main()
