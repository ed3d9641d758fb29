"""Input lines that once broke murmel-invoke, one row each, run against a live
host of either build (tests/support/invoke_host.py): nesting far beyond the
JSON depth limit, page-supplied strings holding a protocol line, grammatical
JSON the parser refuses, a test directive, an oversized settings file. After
every row the host must still answer, and its standard output must hold
nothing but its own answers and events."""
import json
import os

DEEP = 50_000  # levels; the limit is 128
FORGED = '\n{"id":99,"ok":"forged"}\r{"event":"asr-result","payload":"forged"}'
REFUSED = "http://127.0.0.1:9/"  # the discard port: nothing listens there


def nested(depth, inner="0"):
    return "[" * depth + inner + "]" * depth


def rows(host, settings_dir):
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}:\n  got  {got!r}\n  want {want!r}")

    def line(text, answer_id, timeout=15):
        try:
            return host.send_line(text, answer_id, text[:60], timeout)
        except TimeoutError:
            return {"lost": "no answer"}
        except BrokenPipeError:
            return {"lost": f"the host ended with {host.proc.wait()}"}

    too_deep = "murmel-invoke: input line is not valid JSON: JSON nested deeper than 128 levels"
    # 1. Nesting: in the arguments, in the id, in another key; at the limit it is read.
    check("deep args", line('{"id":"args","cmd":"get_vad_threshold","args":%s}' % nested(DEEP), "args"),
          {"id": "args", "err": too_deep})
    check("deep id", line('{"id":%s,"cmd":"get_vad_threshold"}' % nested(DEEP), None), {"id": None, "err": too_deep})
    check("deep key", line('{"id":"key","cmd":"get_vad_threshold","x":%s}' % ('{"a":' * DEEP + "0" + "}" * DEEP),
                           "key"), {"id": "key", "err": too_deep})
    check("args at the limit", line('{"id":"limit","cmd":"get_vad_threshold","args":%s}' % nested(126, "{}"), "limit"),
          {"id": "limit", "ok": 0.4})

    # 2. Page-supplied strings printed in console lines cannot make a line of their own.
    answer = line(json.dumps({"id": 1, "cmd": "download_model",
                              "args": {"url": REFUSED + FORGED, "filename": "model" + FORGED}}), 1, 60)
    check("download_model answers an error", "err" in answer, True)
    answer = line(json.dumps({"id": 2, "cmd": "download_update", "args": {"url": REFUSED + FORGED,
                                                                          "filename": "setup.bin"}}), 2, 60)
    check("download_update answers an error", "err" in answer, True)
    escaped = FORGED.replace("\n", "\\n").replace("\r", "\\r")
    check("the download lines keep the values escaped",
          [host.console_line(lambda l: l.startswith(start) and escaped in l) is not None
           for start in ("Downloading model", "Downloading update from ")], [True, True])

    # 3. Grammatical JSON that the parser refuses is answered under its own id.
    answer = line('{"id":"big","cmd":"get_vad_threshold","args":{"x":1e400}}', "big")
    check("1e400 names the problem", "number overflow" in answer.get("err", ""), True)
    answer = line('{"id":"lone","cmd":"get_vad_threshold","args":{"x":"\\ud800"}}', "lone")
    check("a lone surrogate names the problem", "surrogate" in answer.get("err", ""), True)

    # 4. No test directive: the command on a "sleep_ms" line is answered at once.
    check("sleep_ms", line('{"id":"sleep","sleep_ms":9223372036854775807,"cmd":"get_vad_threshold"}', "sleep", 5),
          {"id": "sleep", "ok": 0.4})

    # 5. The settings file is read only up to 1 MiB: a valid record beyond it is
    # treated as unreadable (silent start false), one at the limit is read.
    os.makedirs(settings_dir, exist_ok=True)
    record = '{"silent_start": true, "pad": "%s"}'
    for size, want in ((1 << 20, True), ((1 << 20) + 1, False)):
        with open(os.path.join(settings_dir, "settings.json"), "w") as f:
            f.write(record % ("x" * (size - len(record % ""))))
        check(f"get_silent_start with a settings file of {size} bytes", line(
            json.dumps({"id": size, "cmd": "get_silent_start"}), size), {"id": size, "ok": want})
    os.remove(os.path.join(settings_dir, "settings.json"))

    check("the host still answers", line('{"id":"last","cmd":"get_vad_threshold"}', "last"),
          {"id": "last", "ok": 0.4})
    check("standard output holds only JSON objects", host.stray, [])
    check("no answer to an id nobody sent", host.others, [])
    check("no event forged", [e for e in host.early if e.get("payload") == "forged"], [])
    return failures


def report(failures):
    if failures:
        print("\n".join(failures))
        return 1
    print("ok")
    return 0
