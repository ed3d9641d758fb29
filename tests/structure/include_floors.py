#!/usr/bin/env python3
"""Fails when an include in src/ goes up a floor (src/README.md names the floors).

A file may include its own floor and the floors below it. A backend's folder
(platform/linux, framework/gtk, ...) is included only from inside itself, and
platform/windows also from framework/win32 (its single instance).
Usage: include_floors.py [SRC_DIR]
"""
import pathlib
import re
import sys

FLOORS = [
    {"lib"},
    {"platform"},
    {"context"},
    {"framework"},
    {"shell", "speech", "pipeline", "output"},
    {"commands"},
    {"app"},
    {"main"},
]
BACKENDS = ("platform/linux", "platform/windows", "framework/gtk", "framework/win32")
# A framework backend may use the platform backend of its own system.
BACKEND_PEERS = {"platform/windows": ("framework/win32",)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor_of(folder):
    for level, folders in enumerate(FLOORS):
        if folder in folders:
            return level
    return None


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = path.relative_to(src).as_posix()
        own = floor_of(rel.split("/")[0])
        if own is None:
            faults.append(f"src/{rel}: folder {rel.split('/')[0]}/ is on no floor")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1):
                continue
            target = m.group(1)
            theirs = floor_of(target.split("/")[0])
            where = f"src/{rel}:{number} includes {target}"
            if theirs is None:
                faults.append(f"{where}: folder {target.split('/')[0]}/ is on no floor")
            elif theirs > own:
                faults.append(f"{where}: {rel.split('/')[0]}/ is below {target.split('/')[0]}/")
            for backend in BACKENDS:
                peers = (backend,) + BACKEND_PEERS.get(backend, ())
                if target.startswith(backend + "/") and not any(rel.startswith(p + "/") for p in peers):
                    faults.append(f"{where}: {backend}/ is included only from inside itself")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
