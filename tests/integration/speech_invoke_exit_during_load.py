"""murmel-invoke with a model folder in its settings, its input ended at once
while the start-up load runs: every start cleans up and exits 0
(support/exit_during_load.py)."""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from exit_during_load import loop  # noqa: E402

BUILD = os.environ["MURMEL_BUILD_DIR"]
FIXTURES = os.environ["MURMEL_FIXTURES"]


def main():
    with tempfile.TemporaryDirectory() as world:
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env["XDG_DATA_HOME"] = os.path.join(world, "data")
        data = os.path.join(world, "user-data")
        os.makedirs(os.path.join(env["XDG_DATA_HOME"], "com.murmel.app"))
        with open(os.path.join(env["XDG_DATA_HOME"], "com.murmel.app", "settings.json"), "w") as f:
            json.dump({"model_path": os.path.join(FIXTURES, "models"), "data_path": data}, f)
        faults = loop([os.path.join(BUILD, "murmel-invoke")], world, env, os.path.join(data, "playback_cache"))
    for fault in faults:
        print("FAILED:", fault)
    if faults:
        sys.exit(1)
    print("ok")


main()
