"""prepare_audio_for_playback through murmel-invoke, on an archive made by
other tools: Python's zipfile writes the ZIP, openssl enciphers it under the
installation's recording passphrase. The answer is the WAVE bytes as a JSON
array; the cache and the "debug-log" texts follow the calls. Every way the
host ends (its input, or the session's signals) removes the cache of
deciphered audio."""
import hashlib
import io
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from invoke_host import Invoke  # noqa: E402

PASSPHRASE = "a passphrase of this installation"


def encipher(plain: bytes) -> bytes:
    key = hashlib.sha256(PASSPHRASE.encode()).hexdigest()
    return subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", "0" * 32],
                          input=plain, capture_output=True, check=True).stdout


def host(world):
    return Invoke(world, env_extra={"MURMEL_RECORDING_PASSPHRASE": PASSPHRASE})


def play(invoke, paths):
    """The answers to prepare_audio_for_playback and the "debug-log" texts."""
    answers = [invoke.call("prepare_audio_for_playback", {"path": p}) for p in paths]
    logs = [m["payload"] for m in invoke.early if m.get("event") == "debug-log"]
    invoke.early.clear()
    return answers, logs


def make_archive(world, wave):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression=zipfile.ZIP_BZIP2) as z:
        z.writestr("notes.txt", b"not this one")
        z.writestr("audio.wav", wave)
    archive = os.path.join(world, "rec_1700000000000.recpak")
    with open(archive, "wb") as f:
        f.write(encipher(buf.getvalue()))
    return archive


def ended(invoke, how):
    """Ends the host by `how` (a signal, or None: the end of its input); its
    exit code and whether it said it was cleaning up."""
    if how is None:
        invoke.proc.stdin.close()
    else:
        invoke.proc.send_signal(how)
    code = invoke.proc.wait(timeout=30)
    if how is not None:
        invoke.proc.stdin.close()
    until = time.monotonic() + 5  # the reader may still be at the last lines
    while "App exiting, cleaning up..." not in invoke.console and time.monotonic() < until:
        time.sleep(0.02)
    return code, "App exiting, cleaning up..." in invoke.console


class Playback(unittest.TestCase):
    def test_archive_made_elsewhere_plays_and_is_cached(self):
        wave = b"RIFF" + bytes(range(256)) * 40
        with tempfile.TemporaryDirectory() as world:
            archive = make_archive(world, wave)
            plain_wav = os.path.join(world, "other.wav")
            with open(plain_wav, "wb") as f:
                f.write(b"anything")

            invoke = host(world)
            answers, logs = play(invoke, [archive, archive, plain_wav, os.path.join(world, "gone.recpak")])
            self.assertEqual(answers[0].get("ok"), list(wave))
            self.assertEqual(answers[1].get("ok"), list(wave))
            self.assertEqual(answers[2].get("ok"), list(b"anything"))
            self.assertEqual(answers[3].get("err"), "No such file or directory (os error 2)")
            self.assertEqual(len(logs), 2, logs)
            self.assertTrue(logs[0].startswith("Playback: Extracted to "), logs)
            cache = logs[0][len("Playback: Extracted to "):]
            self.assertTrue(cache.endswith("/playback_cache/rec_1700000000000.wav"), cache)
            self.assertEqual(logs[1], "Playback: Using cached file " + cache)
            with open(cache, "rb") as f:
                self.assertEqual(f.read(), wave)
            invoke.close()

    def test_every_way_the_host_ends_removes_the_deciphered_audio(self):
        for how in (None, signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(how=how.name if how else "end of input"), tempfile.TemporaryDirectory() as world:
                invoke = host(world)
                answers, logs = play(invoke, [make_archive(world, b"RIFF" + bytes(64))])
                self.assertIn("ok", answers[0])
                cache = os.path.dirname(logs[0][len("Playback: Extracted to "):])
                self.assertTrue(os.path.isdir(cache))
                code, cleaned = ended(invoke, how)
                self.assertEqual(code, 0)
                self.assertTrue(cleaned, invoke.console)
                self.assertFalse(os.path.exists(cache))
                self.assertIn("Cleaning playback cache at: \"%s\"" % cache, invoke.console)

    def test_other_passphrase_fails_to_decrypt(self):
        with tempfile.TemporaryDirectory() as world:
            path = os.path.join(world, "rec_1.recpak")
            key = hashlib.sha256(b"some other passphrase").hexdigest()
            data = subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", "0" * 32],
                                  input=b"PK" * 100, capture_output=True, check=True).stdout
            with open(path, "wb") as f:
                f.write(data)
            invoke = host(world)
            answers, logs = play(invoke, [path])
            invoke.close()
            self.assertEqual(answers[0].get("err"), "Failed to decrypt audio file")
            self.assertEqual(logs, ["Playback: Decryption failed"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
