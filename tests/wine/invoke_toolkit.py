"""murmel-invoke.exe under Wine loads the speech toolkit's DLL from lib/ beside
itself only, and refuses one of another version than its recogniser record
is laid out for instead of calling it. The stand-in DLL (fixtures/
toolkit_standin.cpp) reports 1.12.9 and marks every load and call with a file
beside itself."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from wine_checks import check, failures, prefix_settings, windows_path  # noqa: E402

BUILD = os.environ["MURMEL_BUILD_DIR"]
FIXTURES = os.environ["MURMEL_FIXTURES"]
STANDIN = os.path.join(BUILD, "tests", "wine", "toolkit-standin", "sherpa-onnx-c-api.dll")


def program_in(folder):
    """A copy of the program in a folder of its own."""
    os.makedirs(folder)
    program = os.path.join(folder, "murmel-invoke.exe")
    shutil.copy(os.path.join(BUILD, "murmel-invoke.exe"), program)
    return program


def plant(folder):
    os.makedirs(folder, exist_ok=True)
    shutil.copy(STANDIN, folder)
    return os.path.join(folder, "sherpa-onnx-c-api.dll")


def load_models(program, cwd, settings, env_extra=None):
    # No model folder at the start, so the start-up load sends nothing.
    if os.path.exists(settings):
        os.remove(settings)
    host = Invoke(cwd, env_extra=env_extra, command=["wine", program])
    try:
        host.call("set_model_path", {"path": windows_path(os.path.join(FIXTURES, "models"))})
        host.call("reload_models")
        return host.event("models-error", 60)
    finally:
        host.close()


def main(settings):
    world = tempfile.mkdtemp(prefix="murmel-wine-toolkit-")
    try:
        # The wrong version in the program's own lib/: refused, never called.
        program = program_in(os.path.join(world, "wrong-version"))
        beside = plant(os.path.join(world, "wrong-version", "lib"))
        got = load_models(program, world, settings)
        check(got.get("payload") == "ASR Init failed: sherpa-onnx-c-api.dll is version 1.12.9, but this program is "
              "built for 1.12.37", f"a DLL of another version is refused: {got}")
        check(not os.path.exists(beside + ".called"), "the refused DLL was never called")

        # No DLL beside the program: one in the working folder or along PATH
        # is never loaded.
        program = program_in(os.path.join(world, "no-toolkit"))
        cwd, on_path = os.path.join(world, "cwd"), os.path.join(world, "on-path")
        planted = [plant(cwd), plant(on_path)]
        got = load_models(program, cwd, settings, {"WINEPATH": windows_path(on_path)})
        check(got.get("payload", "").startswith("ASR Init failed: Could not load sherpa-onnx-c-api.dll: "),
              f"no toolkit beside the program: {got}")
        for dll in planted:
            check(not os.path.exists(dll + ".loaded"), f"a planted DLL is not loaded: {dll}")
    finally:
        shutil.rmtree(world, ignore_errors=True)

    if failures:
        sys.exit(1)
    print("ok")


with prefix_settings() as path:
    main(path)
