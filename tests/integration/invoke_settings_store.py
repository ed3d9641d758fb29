"""Drives build/murmel-invoke with scripts of JSON lines and checks the answers
and the files it wrote: the settings and shortcut files, the secure store, and
every rejection text of the settings, dispatcher and store commands."""
import json
import os
import subprocess
import sys
import tempfile

BUILD = os.environ.get("MURMEL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
INVOKE = os.path.join(BUILD, "murmel-invoke")
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")


def run(lines, home, cwd, args=(), xdg=None):
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_DATA_HOME", "HOME", "DISPLAY")}
    env["HOME"] = home
    if xdg is not None:
        env["XDG_DATA_HOME"] = xdg
    text = "".join((l if isinstance(l, str) else json.dumps(l)) + "\n" for l in lines)
    proc = subprocess.run([INVOKE, *args], input=text.encode(), cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    check("exit code", proc.returncode, 0)
    answers = {}
    for line in proc.stdout.decode().splitlines():
        try:
            obj = json.loads(line)
        except ValueError:
            continue
        if isinstance(obj, dict) and "id" in obj:
            check(f"one answer for id {obj['id']}", obj["id"] in answers, False)
            answers[obj["id"]] = ("ok", obj["ok"]) if "ok" in obj else ("err", obj["err"])
    return answers


def read(path):
    with open(path, "rb") as f:
        return f.read()


def call(i, cmd, args=None, **extra):
    line = {"id": i, "cmd": cmd, **extra}
    if args is not None:
        line["args"] = args
    return line


def main():
    root = tempfile.mkdtemp(prefix="murmel-invoke-")
    home, work = os.path.join(root, "home"), os.path.join(root, "work")
    os.makedirs(home)
    os.makedirs(work)
    app_dir = os.path.join(home, ".local", "share", "com.murmel.app")

    # A fresh installation: set_silent_start writes the whole record.
    got = run([call(1, "set_silent_start", {"enable": True})], home, work)
    check("set_silent_start", got, {1: ("ok", None)})
    check("settings.json of a fresh installation", read(os.path.join(app_dir, "settings.json")),
          b'{\n  "model_path": null,\n  "data_path": null,\n  "silent_start": true,\n'
          b'  "vad_threshold": 0.4,\n  "primary_language": "zh"\n}')

    data = os.path.join(root, "data folder")
    got = run([
        call(1, "set_vad_threshold", {"threshold": 1}),
        call(2, "set_primary_language", {"language": "en"}),
        call(3, "set_shortcuts", {"record": "Ctrl+Ä", "capture": "A+B+C"}),
        call(4, "set_data_path", {"path": data}),
        call(5, "save_secure_data", {"key": "token", "data": "语音 😀"}),
        call(6, "load_secure_data", {"key": "token"}),
        call(7, "load_secure_data", {"key": "never"}),
        call(8, "get_silent_start"),
    ], home, work)
    check("setters", got, {1: ("ok", None), 2: ("ok", None), 3: ("ok", None), 4: ("ok", None),
                           5: ("ok", None), 6: ("ok", "语音 😀"), 7: ("ok", ""), 8: ("ok", True)})
    check("settings.json after the setters", read(os.path.join(app_dir, "settings.json")).decode(),
          '{\n  "model_path": null,\n  "data_path": ' + json.dumps(data) + ',\n  "silent_start": true,\n'
          '  "vad_threshold": 1.0,\n  "primary_language": "en"\n}')
    check("shortcuts.json in the working directory", read(os.path.join(work, "shortcuts.json")).decode(),
          '{\n  "record": "Ctrl+Ä",\n  "capture": "A+B+C"\n}')
    entry = read(os.path.join(data, "data", "token.enc"))
    check("store entry is one line of Base64", (len(entry) % 4, b"\n" in entry), (0, False))

    # The next start reads both files back.
    got = run([call(1, "get_shortcuts"), call(2, "get_vad_threshold"), call(3, "get_primary_language"),
               call(4, "get_data_path"), call(5, "load_secure_data", {"key": "token"})], home, work)
    check("values after a restart", got, {1: ("ok", {"record": "Ctrl+Ä", "capture": "A+B+C"}), 2: ("ok", 1.0),
                                          3: ("ok", "en"), 4: ("ok", data), 5: ("ok", "语音 😀")})

    # An unreadable settings file gives the defaults; another working directory no shortcuts.
    with open(os.path.join(app_dir, "settings.json"), "ab") as f:
        f.write(b" trailing")
    other = os.path.join(root, "other")
    os.makedirs(other)
    got = run([call(1, "get_primary_language"), call(2, "get_shortcuts"), call(3, "get_silent_start")],
              home, other)
    check("fallbacks", got, {1: ("ok", "zh"), 2: ("ok", {"record": "Alt+S", "capture": "Alt+D"}),
                             3: ("ok", False)})

    # XDG_DATA_HOME wins over HOME.
    xdg = os.path.join(root, "xdg")
    run([call(1, "set_silent_start", {"enable": False})], home, work, xdg=xdg)
    check("settings under XDG_DATA_HOME", os.path.exists(os.path.join(xdg, "com.murmel.app", "settings.json")), True)

    # Every rejection text.
    home2 = os.path.join(root, "home2")
    os.makedirs(home2)
    store = os.path.join(home2, ".local", "share", "com.murmel.app", "data")
    os.makedirs(store)
    with open(os.path.join(store, "damaged.enc"), "w") as f:
        f.write("AAAA")
    with open(os.path.join(store, "latin1.enc"), "wb") as f:
        f.write(b"\xe9")
    os.makedirs(os.path.join(store, "folder.enc"))
    blocked = os.path.join(root, "blocked")
    os.makedirs(blocked)
    with open(os.path.join(blocked, "data"), "w") as f:
        f.write("a file where the store folder would be")
    refused = 'Invalid key: a key must not contain "/" or "\\" or start with a drive letter'
    got = run([
        call(1, "set_shortcuts", {"record": "Ctrl+R"}),
        call(2, "set_auto_stop_duration", {"duration": 10.0}),
        call(3, "set_silent_start", {"enable": "true"}),
        call(4, "set_primary_language", raw_args=[1, 2, 3]),
        call(5, "Get_History"),
        call(6, "download_update", {"url": "http://127.0.0.1:9/x"}),
        call(7, "save_secure_data", {"key": "../escape", "data": "x"}),
        call(8, "load_secure_data", {"key": "C:\\x"}),
        call(9, "load_secure_data", {"key": "damaged"}),
        call(10, "load_secure_data", {"key": "latin1"}),
        call(11, "load_secure_data", {"key": "folder"}),
        call(12, "set_data_path", {"path": blocked}),
        call(13, "save_secure_data", {"key": "k", "data": "x"}),
        call(14, "start_recording", {"deviceLabel": 3}),
        call(15, "set_vad_threshold", {"threshold": None}),
    ], home2, work)
    check("rejections", got, {
        1: ("err", "invalid args `capture` for command `set_shortcuts`: command set_shortcuts missing required key capture"),
        2: ("err", "invalid args `duration` for command `set_auto_stop_duration`: invalid type: floating point `10.0`, expected u64"),
        3: ("err", 'invalid args `enable` for command `set_silent_start`: invalid type: string "true", expected a boolean'),
        4: ("err", "invalid args `language` for command `set_primary_language`: command set_primary_language expected a value for key language but the IPC call used a bytes payload"),
        5: ("err", "Command Get_History not found"),
        6: ("err", "invalid args `filename` for command `download_update`: command download_update missing required key filename"),
        7: ("err", refused),
        8: ("err", refused),
        9: ("err", "Failed to decrypt data"),
        10: ("err", "stream did not contain valid UTF-8"),
        11: ("err", "Is a directory (os error 21)"),
        12: ("ok", None),
        13: ("err", "Not a directory (os error 20)"),
        14: ("err", "invalid args `deviceLabel` for command `start_recording`: invalid type: integer `3`, expected a string"),
        15: ("err", "invalid args `threshold` for command `set_vad_threshold`: invalid type: null, expected f32"),
    })
    check("nothing written outside the store", os.path.exists(os.path.join(store, "..", "escape.enc")), False)

    # The host's own rejections: a line that is no object, a call without a name.
    got = run(["[]", json.dumps({"id": 2})], home2, work)
    check("host rejections", got, {None: ("err", "murmel-invoke: input line is not a JSON object"),
                                   2: ("err", 'murmel-invoke: missing "cmd"')})

    got = run([call(1, "get_data_path")], home2, work, args=["--no-setup"])
    check("state not registered", got, {1: ("err", "state not managed for field `state` on command `get_data_path`. "
                                                   "You must call `.manage()` before using this command")})

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    subprocess.run(["rm", "-rf", root])
    print("ok")


main()
