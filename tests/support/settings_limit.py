"""Whatever a setter writes, the next start reads: the readers of
"settings.json" and "shortcuts.json" stop at 1 MiB, so a value that would take
its file beyond that is refused, and neither its cell nor its file changes.
Each file is first filled to exactly the limit (which must still read back),
then every setter tries to add one byte; the values are checked in the same run
and again after a restart. Shared by the Linux host's test and the Windows
host's under Wine: `start` starts a host, `settings` is where that host keeps
"settings.json", `native` turns a Unix folder into the host's own path text."""
import os

LIMIT = 1048576
TOO_LARGE = "Value too large: {} may hold at most 1048576 bytes"


def run(world, start, settings, native):
    failures = []

    def check(what, got, want):
        if got != want:
            failures.append(f"{what}:\n  got  {str(got)[:200]!r}\n  want {str(want)[:200]!r}")

    shortcuts = os.path.join(world, "shortcuts.json")
    models, data = native(os.path.join(world, "models")), native(os.path.join(world, "data folder"))
    host = start()
    for cmd, args in [("set_model_path", {"path": models}), ("set_data_path", {"path": data}),
                      ("set_silent_start", {"enable": True}), ("set_vad_threshold", {"threshold": 0.7}),
                      ("set_primary_language", {"language": "en"}),
                      ("set_shortcuts", {"record": "Ctrl+R", "capture": "Ctrl+E"})]:
        check(cmd, host.call(cmd, args).get("ok", "no answer"), None)

    # Longer values of plain letters fill each file to exactly the limit.
    language = "l" * (LIMIT - os.path.getsize(settings) + len("en"))
    record = "r" * (LIMIT - os.path.getsize(shortcuts) + len("Ctrl+R"))
    check("a language that fills settings.json", host.call("set_primary_language", {"language": language}),
          {"id": host.next_id, "ok": None})
    check("a shortcut that fills shortcuts.json", host.call("set_shortcuts", {"record": record, "capture": "Ctrl+E"}),
          {"id": host.next_id, "ok": None})
    full = {path: open(path, "rb").read() for path in (settings, shortcuts)}
    check("sizes at the limit", [len(full[settings]), len(full[shortcuts])], [LIMIT, LIMIT])

    # One byte more, by each setter.
    table = [
        ("set_primary_language", {"language": language + "l"}, "settings.json"),
        ("set_model_path", {"path": models + "x"}, "settings.json"),
        ("set_data_path", {"path": data + "x"}, "settings.json"),
        ("set_silent_start", {"enable": False}, "settings.json"),
        ("set_vad_threshold", {"threshold": 0.75}, "settings.json"),
        ("set_shortcuts", {"record": record, "capture": "Ctrl+Ex"}, "shortcuts.json"),
    ]
    for cmd, args, file in table:
        answer = host.call(cmd, args)
        check(f"{cmd} one byte beyond the limit", answer, {"id": host.next_id, "err": TOO_LARGE.format(file)})

    kept = [("get_model_path", models), ("get_data_path", data), ("get_silent_start", True),
            ("get_vad_threshold", 0.7), ("get_primary_language", language),
            ("get_shortcuts", {"record": record, "capture": "Ctrl+E"})]

    def check_kept(when):
        for cmd, want in kept:
            check(f"{cmd} {when}", host.call(cmd).get("ok", "no answer"), want)
        for path, content in full.items():
            check(f"{os.path.basename(path)} {when}", open(path, "rb").read() == content, True)

    check_kept("after the refusals")
    host.close()
    host = start()
    check_kept("after a restart")
    host.close()
    return failures
