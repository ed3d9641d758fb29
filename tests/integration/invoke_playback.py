"""prepare_audio_for_playback through murmel-invoke, on an archive made by
other tools: Python's zipfile writes the ZIP, openssl enciphers it under the
installation's recording passphrase. The answer is the WAVE bytes as a JSON
array; the cache and the "debug-log" texts follow the calls."""
import hashlib
import io
import json
import os
import subprocess
import tempfile
import unittest
import zipfile

build = os.environ["MURMEL_BUILD_DIR"]
PASSPHRASE = "a passphrase of this installation"


def encipher(plain: bytes) -> bytes:
    key = hashlib.sha256(PASSPHRASE.encode()).hexdigest()
    return subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", "0" * 32],
                          input=plain, capture_output=True, check=True).stdout


def invoke(world, calls):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    for name in ("DATA", "CONFIG", "CACHE", "STATE"):
        env[f"XDG_{name}_HOME"] = os.path.join(world, name.lower())
    env["MURMEL_RECORDING_PASSPHRASE"] = PASSPHRASE
    lines = "".join(json.dumps({"id": i, "cmd": "prepare_audio_for_playback", "args": {"path": p}}) + "\n"
                    for i, p in enumerate(calls))
    out = subprocess.run([os.path.join(build, "murmel-invoke")], cwd=world, env=env, input=lines,
                         capture_output=True, text=True, timeout=60).stdout
    messages = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
    answers = {m["id"]: m for m in messages if "id" in m}
    logs = [m["payload"] for m in messages if m.get("event") == "debug-log"]
    return [answers[i] for i in range(len(calls))], logs


class Playback(unittest.TestCase):
    def test_archive_made_elsewhere_plays_and_is_cached(self):
        wave = b"RIFF" + bytes(range(256)) * 40
        with tempfile.TemporaryDirectory() as world:
            buf = io.BytesIO()
            with zipfile.ZipFile(buf, "w", compression=zipfile.ZIP_BZIP2) as z:
                z.writestr("notes.txt", b"not this one")
                z.writestr("audio.wav", wave)
            archive = os.path.join(world, "rec_1700000000000.recpak")
            with open(archive, "wb") as f:
                f.write(encipher(buf.getvalue()))
            plain_wav = os.path.join(world, "other.wav")
            with open(plain_wav, "wb") as f:
                f.write(b"anything")

            answers, logs = invoke(world, [archive, archive, plain_wav, os.path.join(world, "gone.recpak")])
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

    def test_other_passphrase_fails_to_decrypt(self):
        with tempfile.TemporaryDirectory() as world:
            path = os.path.join(world, "rec_1.recpak")
            key = hashlib.sha256(b"some other passphrase").hexdigest()
            data = subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", "0" * 32],
                                  input=b"PK" * 100, capture_output=True, check=True).stdout
            with open(path, "wb") as f:
                f.write(data)
            answers, logs = invoke(world, [path])
            self.assertEqual(answers[0].get("err"), "Failed to decrypt audio file")
            self.assertEqual(logs, ["Playback: Decryption failed"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
