"""murmel-invoke.exe under Wine against build/murmel-invoke on Linux: the same
JSON lines give the same answers and the same files byte for byte, and the
Windows program keeps them in the roaming application-data folder.
Where the two systems differ (paths, the system's error texts) the Windows
side is checked on its own."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from wine_checks import wine_output  # noqa: E402

WINDOWS_BUILD = os.environ["MURMEL_BUILD_DIR"]
LINUX_BUILD = os.environ["MURMEL_HOST_BUILD_DIR"]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")


def answers_of(stdout):
    answers = {}
    for line in stdout.splitlines():
        try:
            obj = json.loads(line)
        except ValueError:
            continue  # a console line
        if isinstance(obj, dict) and "id" in obj:
            answers[obj["id"]] = ("ok", obj["ok"]) if "ok" in obj else ("err", obj["err"])
    return answers


def run(command, lines, cwd, env):
    # Wine's helper processes inherit the output handles: files, never pipes,
    # or reading to the end waits for them.
    text = "".join(json.dumps(l) + "\n" for l in lines).encode()
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(command, input=text, cwd=cwd, env=env, stdout=out, stderr=subprocess.DEVNULL,
                              timeout=120)
        out.seek(0)
        check(f"exit code of {command[-1]}", proc.returncode, 0)
        return answers_of(out.read().decode())


def linux_env(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "DISPLAY"}
    env["HOME"] = home
    return env


def windows_env():
    return {k: v for k, v in os.environ.items() if k != "DISPLAY"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def call(i, cmd, args=None):
    return {"id": i, "cmd": cmd, "args": args or {}}


def main():
    root = tempfile.mkdtemp(prefix="murmel-wine-invoke-")
    home, work = os.path.join(root, "home"), os.path.join(root, "work")
    os.makedirs(home)
    os.makedirs(work)
    linux_dir = os.path.join(home, ".local", "share", "com.murmel.app")
    roaming = wine_output("cmd", "/c", "echo %APPDATA%")
    check("the roaming folder", roaming.lower().endswith("\\appdata\\roaming"), True)
    windows_dir = os.path.join(wine_output("winepath", "-u", roaming), "com.murmel.app")
    shutil.rmtree(windows_dir, ignore_errors=True)  # the prefix lives for the whole run

    def both(lines):
        linux = run([os.path.join(LINUX_BUILD, "murmel-invoke")], lines, work, linux_env(home))
        windows = run(["wine", os.path.join(WINDOWS_BUILD, "murmel-invoke.exe")], lines, work, windows_env())
        return linux, windows

    # A fresh installation: the whole record, written where each system keeps it.
    linux, windows = both([call(1, "set_silent_start", {"enable": True})])
    check("set_silent_start on Linux", linux, {1: ("ok", None)})
    check("set_silent_start on Windows", windows, linux)
    check("settings.json in %APPDATA%\\com.murmel.app", read(os.path.join(windows_dir, "settings.json")),
          read(os.path.join(linux_dir, "settings.json")))

    # Setters, non-ASCII text in the settings, the shortcut file and the store
    # (CNG on Windows, OpenSSL on Linux), then a restart that reads them back.
    lines = [
        call(1, "set_vad_threshold", {"threshold": 1}),
        call(2, "set_primary_language", {"language": "en"}),
        call(3, "set_shortcuts", {"record": "Ctrl+Ä", "capture": "A+B+C"}),
        call(4, "save_secure_data", {"key": "token", "data": "语音 😀"}),
        call(5, "load_secure_data", {"key": "token"}),
        call(6, "get_silent_start"),
    ]
    linux, windows = both(lines)
    check("setters on Windows", windows, linux)
    check("setters on Linux", linux[5], ("ok", "语音 😀"))
    check("settings.json after the setters", read(os.path.join(windows_dir, "settings.json")),
          read(os.path.join(linux_dir, "settings.json")))
    check("shortcuts.json in the working folder", read(os.path.join(work, "shortcuts.json")),
          '{\n  "record": "Ctrl+Ä",\n  "capture": "A+B+C"\n}'.encode())
    check("the store entry in the Windows data folder", os.path.isfile(os.path.join(windows_dir, "data", "token.enc")),
          True)
    restart = [call(1, "get_shortcuts"), call(2, "get_vad_threshold"), call(3, "get_primary_language"),
               call(4, "load_secure_data", {"key": "token"})]
    linux, windows = both(restart)
    check("values after a restart on Windows", windows, linux)

    # A data folder whose path is not ASCII: the setting holds the Windows path
    # as UTF-8 and the store goes to that folder (Z: is the Unix root).
    data = os.path.join(root, "dätä 语音")
    windows_data = "Z:" + data.replace("/", "\\")
    windows = run(["wine", os.path.join(WINDOWS_BUILD, "murmel-invoke.exe")],
                  [call(1, "set_data_path", {"path": windows_data}), call(2, "save_secure_data", {"key": "k", "data": "x"}),
                   call(3, "get_data_path")], work, windows_env())
    check("non-ASCII data folder", windows, {1: ("ok", None), 2: ("ok", None), 3: ("ok", windows_data)})
    check("store entry under the non-ASCII folder", os.path.isfile(os.path.join(data, "data", "k.enc")), True)
    check("data_path in settings.json", json.loads(read(os.path.join(windows_dir, "settings.json")))["data_path"],
          windows_data)

    # Rejections: the dispatcher's texts are the same; the system's texts are
    # Windows' own, in the "(os error N)" form.
    os.makedirs(os.path.join(data, "data", "folder.enc"))
    lines = [
        call(1, "set_silent_start", {"enable": "true"}),
        call(2, "Get_History"),
        call(3, "load_secure_data", {"key": "C:\\x"}),
        call(4, "save_secure_data", {"key": "../escape", "data": "x"}),
    ]
    linux, windows = both(lines)
    check("dispatcher rejections on Windows", windows, linux)
    check("rejection text", linux[2], ("err", "Command Get_History not found"))
    windows = run(["wine", os.path.join(WINDOWS_BUILD, "murmel-invoke.exe")],
                  [call(1, "load_secure_data", {"key": "folder"})], work, windows_env())
    check("a folder in a store entry's place", windows[1], ("err", "Access denied. (os error 5)"))

    # Another process holds settings.json open, sharing only reading (as a
    # virus scanner or an indexer does) while a setter replaces it: the setter
    # waits for it and succeeds.
    settings = os.path.join(windows_dir, "settings.json")
    holder = subprocess.Popen(["wine", os.path.join(WINDOWS_BUILD, "tests", "wine", "wine_fixture.exe"), "hold-file",
                               wine_output("winepath", "-w", settings)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    check("the file is held", holder.stdout.readline().strip(), b"held")
    host = Invoke(work, command=["wine", os.path.join(WINDOWS_BUILD, "murmel-invoke.exe")])
    answer = {}
    setter = threading.Thread(target=lambda: answer.update(host.call("set_silent_start", {"enable": False})))
    setter.start()
    time.sleep(0.3)
    holder.stdin.close()
    setter.join()
    host.close()
    holder.wait(timeout=30)
    check("a setter while another process holds the file", answer.get("ok", "x"), None)
    check("the held file was replaced", json.loads(read(settings))["silent_start"], False)

    # Standard input and output are bytes: a 0x1A inside a line (which text
    # mode reads as the end of the input) neither ends it nor hides the lines
    # after it, and lines end in "\n" alone.
    raw = b'{"id":1,"cmd":"get_silent_start","args":{"x":"\x1a"}}\n{"id":2,"cmd":"get_silent_start"}\n'
    with tempfile.TemporaryFile() as out:
        proc = subprocess.run(["wine", os.path.join(WINDOWS_BUILD, "murmel-invoke.exe")], input=raw, cwd=work,
                              env=windows_env(), stdout=out, stderr=subprocess.DEVNULL, timeout=120)
        out.seek(0)
        printed = out.read()
    check("exit code after a 0x1A byte", proc.returncode, 0)
    got = answers_of(printed.decode())
    check("the lines around a 0x1A byte", (got.get(1, ("", ""))[1].startswith(
        "murmel-invoke: input line is not valid JSON: ") and "U+001A" in got[1][1], got.get(2)), (True, ("ok", False)))
    check("line ends", b"\r" in printed, False)

    # The prefix lives for the whole run: later tests find a fresh installation
    # rather than this test's threshold of 1, which no detector accepts.
    shutil.rmtree(windows_dir, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    shutil.rmtree(root, ignore_errors=True)
    print("ok")


main()
