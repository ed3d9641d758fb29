"""download_model, download_update and run_installer through murmel-invoke,
against a local HTTP server on 127.0.0.1 (tests/fixtures/http_server.py)."""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["MURMEL_SOURCE_DIR"], "tests", "fixtures"))
from http_server import DownloadServer, closed_port_url, payload  # noqa: E402

INVOKE = pathlib.Path(os.environ["MURMEL_BUILD_DIR"]) / "murmel-invoke"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
              "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36")
CUT_TEXT = "transfer closed with 600 bytes remaining to read"


def call(work, cmd, args, env_extra=None):
    """One command in a fresh murmel-invoke; gives (answer, events, console lines)."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)  # no keyboard or paste threads needed here
    env.pop("MURMEL_UPDATE_PUBLIC_KEYS", None)
    env.update(XDG_DATA_HOME=str(work / "xdg-data"), XDG_CONFIG_HOME=str(work / "xdg-config"),
               TMPDIR=str(work / "tmp"))
    env.update(env_extra or {})
    (work / "tmp").mkdir(exist_ok=True)
    line = json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n"
    done = subprocess.run([str(INVOKE)], input=line, capture_output=True, text=True,
                          cwd=work, env=env, timeout=120)
    answer, events = None, []
    for text in done.stdout.splitlines():
        obj = json.loads(text)  # the host's standard output holds its answers and events alone
        if "event" in obj:
            events.append((obj["event"], obj["payload"]))
        else:
            answer = obj
    # Console lines go to standard error; start-up's own (the model loader's,
    # the threads that need a display) and the exit's are not the command's.
    not_the_commands = ("Initializing models in background...", "No model path configured.",
                        "murmel-invoke: no display", "App exiting, cleaning up...")
    console = [text for text in done.stderr.splitlines() if not text.startswith(not_the_commands)]
    return answer, events, console


def models_dir(work):
    # No model folder is configured: the default one, which a development
    # build (run from the build tree) takes under the working directory.
    if "build" in str(INVOKE.parent):
        return work / "models"
    return INVOKE.parent / "models"


def files_under(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file()) if folder.exists() else []


class DownloadModel(unittest.TestCase):
    CASES = [
        # name, filename, primary, backup, old file content, expected progress
        # [(written, total)], the primary's error text e1 when it fails, then
        # the stored body or the command's exact error text.
        dict(name="length announced, two chunks", filename="sensevoice/model.onnx",
             url="/data?size=1000&chunks=250,750", progress=[(250, 1000), (1000, 1000)],
             body=payload(1000)),
        dict(name="no length, backslash sub-folder, old file replaced", filename="sensevoice\\model.onnx",
             url="/data?size=1000&chunks=300,700&chunked=1", old=b"old", progress=[(300, 0), (1000, 0)],
             body=payload(1000)),
        dict(name="the fixed User-Agent is sent", filename="ua.txt", url="/ua",
             progress=[(len(USER_AGENT), len(USER_AGENT))], body=USER_AGENT.encode()),
        dict(name="404 without backup", filename="model.onnx", url="/data?size=10&status=404",
             progress=[], e1="HTTP Error: 404 Not Found", error="Download failed: HTTP Error: 404 Not Found"),
        dict(name="status without a standard phrase", filename="model.onnx", url="/data?size=10&status=599",
             progress=[], e1="HTTP Error: 599 <unknown status code>",
             error="Download failed: HTTP Error: 599 <unknown status code>"),
        dict(name="cut body keeps the complete old file", filename="model.onnx", url="/data?size=1000&cut=400",
             old=b"complete old model", progress=[(400, 1000)], e1=CUT_TEXT,
             error="Download failed: " + CUT_TEXT),
        dict(name="backup takes over and progress restarts", filename="model.onnx",
             url="/data?size=1000&cut=400", url2="/data?size=1000&chunks=250,750&tag=b",
             progress=[(400, 1000), (250, 1000), (1000, 1000)], e1=CUT_TEXT, body=payload(1000, "b")),
        dict(name="both URLs fail, old file kept", filename="model.onnx", url="/data?size=10&status=404",
             url2="/data?size=1000&cut=400", old=b"complete old model", progress=[(400, 1000)],
             e1="HTTP Error: 404 Not Found",
             error="Both URLs failed. Primary: HTTP Error: 404 Not Found, Backup: " + CUT_TEXT),
    ]

    def test_cases(self):
        with DownloadServer() as srv:
            for case in self.CASES:
                with self.subTest(case["name"]), tempfile.TemporaryDirectory() as tmp:
                    self.run_case(srv, pathlib.Path(tmp), case)

    def run_case(self, srv, work, case):
        filename = case["filename"]
        relative = filename.replace("\\", "/")
        target = models_dir(work) / relative
        if "old" in case:
            target.parent.mkdir(parents=True)
            target.write_bytes(case["old"])
        url, url2 = srv.url(case["url"]), case.get("url2") and srv.url(case["url2"])
        args = {"url": url, "filename": filename}
        if url2:
            args["url2"] = url2
        answer, events, console = call(work, "download_model", args)

        self.assertEqual(events, [("download-progress", [filename, w, t]) for w, t in case["progress"]])
        expected_console = ["Downloading %s from %s" % (filename, url)]
        if "e1" in case:
            expected_console.append("Primary URL failed: %s. Trying backup..." % case["e1"])
        if url2:
            expected_console.append("Downloading %s from backup %s" % (filename, url2))
        self.assertEqual(console, expected_console)

        if "error" in case:
            self.assertEqual(answer, {"id": 1, "err": case["error"]})
            expected_files = [relative] if "old" in case else []
            if "old" in case:
                self.assertEqual(target.read_bytes(), case["old"])
        else:
            self.assertEqual(answer, {"id": 1, "ok": str(target)})
            self.assertEqual(target.read_bytes(), case["body"])
            expected_files = [relative]
        # No partial or temporary file is left anywhere in the model folder.
        self.assertEqual(files_under(models_dir(work)), expected_files)


    def test_a_folder_or_a_fifo_at_the_target_fails_before_any_request(self):
        # Only a regular file is replaced: a FIFO (or a device) stays what it is.
        for name, make, refused, still in [
                ("folder", pathlib.Path.mkdir, "Is a directory (os error 21)", pathlib.Path.is_dir),
                ("FIFO", os.mkfifo, "not a regular file", pathlib.Path.is_fifo)]:
            with self.subTest(name), DownloadServer() as srv, tempfile.TemporaryDirectory() as tmp:
                work = pathlib.Path(tmp)
                target = models_dir(work) / "sensevoice" / "model.onnx"
                target.parent.mkdir(parents=True)
                make(target)
                args = {"url": srv.url("/data?size=1000"), "url2": srv.url("/data?size=1000&tag=b"),
                        "filename": "sensevoice/model.onnx"}
                answer, events, _ = call(work, "download_model", args)
                self.assertEqual(answer, {"id": 1, "err": "Both URLs failed. Primary: %s, Backup: %s" % (refused, refused)})
                self.assertEqual((events, srv.requests, still(target)), ([], [], True))


    def test_temporaries_of_dead_processes_are_removed(self):
        # A download killed part-way leaves its temporary file; a live
        # process's download is still in progress and keeps its file.
        dead = subprocess.Popen(["true"])
        dead.wait()
        with DownloadServer() as srv, tempfile.TemporaryDirectory() as tmp:
            work = pathlib.Path(tmp)
            models = models_dir(work)
            stale_near = models / "sensevoice" / (".murmel-download-%d-1-0" % dead.pid)
            stale_deep = models / "a" / "b" / (".murmel-download-%d-1-0" % dead.pid)  # below start-up's reach
            live = models / "sensevoice" / (".murmel-download-%d-1-0" % os.getpid())
            for f in (stale_near, stale_deep, live):
                f.parent.mkdir(parents=True, exist_ok=True)
                f.write_bytes(b"partial")

            call(work, "get_model_path", {})  # start-up
            self.assertEqual((stale_near.exists(), stale_deep.exists(), live.exists()), (False, True, True))
            answer, _, _ = call(work, "download_model", {"url": srv.url("/data?size=10"), "filename": "a/b/x.onnx"})
            self.assertEqual(answer, {"id": 1, "ok": str(models / "a" / "b" / "x.onnx")})
            self.assertEqual((stale_deep.exists(), live.exists()), (False, True))


    def test_a_nul_byte_in_the_model_folder_is_refused_before_anything_is_made(self):
        # The folder setting is a page's text; at a NUL byte a system call
        # would end the path and make the shorter folder.
        with DownloadServer() as srv, tempfile.TemporaryDirectory() as tmp:
            work = pathlib.Path(tmp)
            call(work, "set_model_path", {"path": str(work / "cut") + "\0/models"})
            answer, events, console = call(work, "download_model",
                                           {"url": srv.url("/data?size=10"), "filename": "sensevoice/model.onnx"})
            self.assertEqual(answer, {"id": 1, "err": "file name contained an unexpected NUL byte"})
            progress = [e for e in events if e[0] == "download-progress"]  # start-up's model load reports too
            self.assertEqual((progress, srv.requests), ([], []))
            self.assertNotIn("Downloading sensevoice/model.onnx from " + srv.url("/data?size=10"), console)
            self.assertFalse((work / "cut").exists())


class DownloadUpdate(unittest.TestCase):
    CASES = [
        # name, path, expected percentages, then the file's bytes, or the
        # error text (a regular expression) and the partial file's bytes.
        dict(name="length announced, two chunks", url="/data?size=1000&chunks=250,750",
             progress=[25.0, 100.0], body=payload(1000)),
        dict(name="no length: no progress", url="/data?size=1000&chunks=300,700&chunked=1",
             progress=[], body=payload(1000)),
        dict(name="404 is written like any response", url="/data?size=10&status=404",
             progress=[100.0], body=payload(10)),
        dict(name="empty body", url="/data?size=0", progress=[], body=b""),
        dict(name="redirect followed, no User-Agent", url="/redirect?to=/ua", progress=[100.0], body=b"<none>"),
        dict(name="cut body leaves the partial file", url="/data?size=1000&cut=400", progress=[40.0],
             error="^" + CUT_TEXT + "$", body=payload(400)),
        dict(name="refused connection creates no file", url=None, progress=[],
             error="^Failed to connect to 127.0.0.1 port \\d+", body=None),
    ]

    def test_cases(self):
        with DownloadServer() as srv:
            for case in self.CASES:
                with self.subTest(case["name"]), tempfile.TemporaryDirectory() as tmp:
                    work = pathlib.Path(tmp)
                    url = srv.url(case["url"]) if case["url"] else closed_port_url()
                    target = work / "tmp" / "setup.bin"
                    target.parent.mkdir()
                    target.write_bytes(b"an earlier download, replaced")
                    if case["body"] is None:
                        target.unlink()
                    answer, events, console = call(work, "download_update", {"url": url, "filename": "setup.bin"})

                    self.assertEqual(console, ['Downloading update from %s to "%s"' % (url, target)])
                    self.assertEqual(events, [("download-progress", p) for p in case["progress"]])
                    if "error" in case:
                        self.assertRegex(answer.get("err", ""), case["error"])
                    else:
                        self.assertEqual(answer, {"id": 1, "ok": str(target)})
                    if case["body"] is None:
                        self.assertFalse(target.exists())
                    else:
                        self.assertEqual(target.read_bytes(), case["body"])


class RefusedNames(unittest.TestCase):
    CASES = [("download_model", n) for n in ["../x.onnx", "sensevoice/../../x.onnx", "C:\\x.onnx", "c:x.onnx",
                                             "\\\\server\\share\\x.onnx", "/abs/x.onnx", "", "sensevoice/"]] + \
            [("download_update", n) for n in ["..\\setup.exe", "C:\\setup.exe", "sub/setup.exe", "", ".", "..", "a:b"]]

    def test_nothing_is_printed_requested_or_created(self):
        with DownloadServer() as srv:
            for cmd, name in self.CASES:
                with self.subTest(cmd=cmd, name=name), tempfile.TemporaryDirectory() as tmp:
                    work = pathlib.Path(tmp)
                    answer, events, console = call(work, cmd, {"url": srv.url("/data?size=5"), "filename": name})
                    self.assertIn("err", answer)
                    self.assertEqual((events, console), ([], []))
                    self.assertFalse(models_dir(work).exists())
                    self.assertEqual(list((work / "tmp").iterdir()), [])
            self.assertEqual(srv.requests, [])


HANDLER = """#!/bin/sh
exec </dev/null >/dev/null 2>&1  # let go of murmel-invoke's output pipe
echo "$1" > "{marker}.started"
sleep 3
touch "{marker}.done"
"""


class RunInstaller(unittest.TestCase):
    """The opener is the desktop's default handler, here a harmless script
    made the default for the installer's type in the test's XDG folders."""

    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp())
        w = self.work
        self.marker = w / "handler"
        script = w / "handler.sh"
        script.write_text(HANDLER.format(marker=self.marker))
        script.chmod(0o755)
        apps = w / "xdg-data" / "applications"
        apps.mkdir(parents=True)
        types = ["application/octet-stream", "application/x-executable", "text/plain"]
        (apps / "murmel-test-installer.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Murmel test installer\nNoDisplay=true\n"
            "Exec=%s %%f\nMimeType=%s;\n" % (script, ";".join(types)))
        (w / "xdg-config").mkdir()
        (w / "xdg-config" / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join("%s=murmel-test-installer.desktop\n" % t for t in types))
        for name in ("trusted", "other"):
            subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", str(w / (name + ".key"))],
                           check=True)
            subprocess.run(["openssl", "pkey", "-in", str(w / (name + ".key")), "-pubout",
                            "-out", str(w / (name + ".pub"))], check=True)
        self.installer = w / "setup.bin"
        self.installer.write_bytes(os.urandom(4096))

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.work)])

    def sign(self, key):
        subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", str(self.work / (key + ".key")),
                        "-in", str(self.installer), "-out", str(self.installer) + ".sig"], check=True)

    def test_refused_installers_start_nothing(self):
        trusted = str(self.work / "trusted.pub")
        cases = [
            ("no key configured", "trusted", None, None, "no update signing key is configured"),
            ("unsigned", None, trusted, None, "signature .* cannot be read"),
            ("signed by another key", "other", trusted, None, "does not verify"),
            ("changed after signing", "trusted", trusted, b"tampered", "does not verify"),
            ("missing file", None, trusted, "missing", "No such file or directory \\(os error 2\\)"),
        ]
        for name, key, keys, change, error in cases:
            with self.subTest(name):
                for p in self.work.glob("setup.bin*"):
                    p.unlink()
                self.installer.write_bytes(os.urandom(4096))
                if key:
                    self.sign(key)
                if change == "missing":
                    self.installer.unlink()
                elif change:
                    with open(self.installer, "ab") as f:
                        f.write(change)
                env = {"MURMEL_UPDATE_PUBLIC_KEYS": keys} if keys else {}
                answer, _, console = call(self.work, "run_installer", {"path": str(self.installer)}, env)
                self.assertRegex(answer.get("err", ""), "^Installer refused: .*" + error)
                self.assertEqual(console, [])
        time.sleep(1.0)  # a wrongly started handler would have written its marker by now
        self.assertFalse(pathlib.Path(str(self.marker) + ".started").exists())

    def test_signed_installer_is_opened_without_waiting(self):
        self.sign("trusted")
        keys = "%s:%s" % (self.work / "other.pub", self.work / "trusted.pub")
        answer, _, _ = call(self.work, "run_installer", {"path": str(self.installer)},
                            {"MURMEL_UPDATE_PUBLIC_KEYS": keys})
        self.assertEqual(answer, {"id": 1, "ok": None})
        self.assertFalse(pathlib.Path(str(self.marker) + ".done").exists(), "run_installer waited for the handler")
        started = pathlib.Path(str(self.marker) + ".started")
        deadline = time.time() + 20
        while not started.exists() and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(started.read_text().strip(), str(self.installer))

    def test_signed_program_is_started_directly(self):
        """ELF executables and "#!" scripts run as themselves, with the
        execute bit that the download did not give them."""
        probe = ("exec >/dev/null 2>&1  # let go of murmel-invoke's output pipe\n"
                 "echo \"$0\" > \"$0.started\"; sleep 10; touch \"$0.done\"\n")
        (self.work / "probe.sh").write_text(probe)
        cases = [
            # bash itself: run with no argument and stdin at its end, it only
            # runs its BASH_ENV file, the probe.
            ("ELF", pathlib.Path("/bin/bash").read_bytes()),
            ("script", b"#!/bin/sh\n" + probe.encode()),
        ]
        keys = str(self.work / "trusted.pub")
        for kind, content in cases:
            with self.subTest(kind):
                # A name a shell would split and run in part.
                self.installer = self.work / ("%s setup; touch shell-ran" % kind)
                self.installer.write_bytes(content)
                self.installer.chmod(0o644)
                self.sign("trusted")
                answer, _, console = call(self.work, "run_installer", {"path": str(self.installer)},
                                          {"MURMEL_UPDATE_PUBLIC_KEYS": keys, "BASH_ENV": str(self.work / "probe.sh")})
                self.assertEqual(answer, {"id": 1, "ok": None})
                self.assertEqual(console, [])
                self.assertFalse(pathlib.Path(str(self.installer) + ".done").exists(), "run_installer waited")
                started = pathlib.Path(str(self.installer) + ".started")
                deadline = time.time() + 20
                while not started.exists() and time.time() < deadline:
                    time.sleep(0.05)
                self.assertEqual(started.read_text().strip(), str(self.installer))
                self.assertEqual(self.installer.stat().st_mode & 0o777, 0o755)
                self.assertFalse((self.work / "shell-ran").exists())

if __name__ == "__main__":
    unittest.main(verbosity=2)
