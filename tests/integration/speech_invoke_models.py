"""The model commands through murmel-invoke with a model folder made of the
stand-in recogniser and the real Silero model: set_model_path, the file check,
reload_models and its events, is_model_loaded."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402

fixtures = os.environ["MURMEL_FIXTURES"]
SKIP = 77  # the command this test needs is not built yet


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


def main():
    with tempfile.TemporaryDirectory() as world:
        host = Invoke(world)
        try:
            # The start-up loader runs in the background: once it has found no
            # model folder, a folder set here cannot reach it (and send a second event).
            check(host.console_line(lambda l: l.startswith("No model path configured.")) is not None,
                  "start-up loader ran")
            check(host.call("is_model_loaded") == {"id": 1, "ok": False}, "no models before a load")
            check(host.call("check_model_files_exist")["ok"] is False, "no files without a model folder")

            # A folder without the recogniser: the reload fails with the load's text.
            empty = os.path.join(world, "empty_models")
            os.mkdir(empty)
            answer = host.call("set_model_path", {"path": empty})
            if "not available yet" in str(answer.get("err", "")):
                print("SKIP: set_model_path is not built yet")
                sys.exit(SKIP)
            check(answer.get("ok", "missing") is None, f"set_model_path answers null: {answer}")
            check(host.call("check_model_files_exist")["ok"] is False, "empty folder fails the check")
            check(host.call("reload_models")["ok"] is None, "reload_models answers null at once")
            error = host.event("models-error")
            expected = "SenseVoice model not found at: " + os.path.join(empty, "sensevoice/model.onnx")
            check(error == {"event": "models-error", "payload": expected}, f"models-error: {error}")
            check(host.call("is_model_loaded")["ok"] is False, "a failed load stores nothing")

            models = os.path.join(fixtures, "models")
            check(host.call("set_model_path", {"path": models}).get("ok", "missing") is None, "set_model_path")
            check(host.call("check_model_files_exist")["ok"] is True, "complete folder passes the check")
            check(host.call("reload_models")["ok"] is None, "reload_models answers null at once")
            loaded = host.event("models-loaded")
            check(loaded == {"event": "models-loaded", "payload": None}, f"models-loaded: {loaded}")
            check(host.call("is_model_loaded")["ok"] is True, "the pair is stored")
        finally:
            host.close()
        print("ok")


main()
