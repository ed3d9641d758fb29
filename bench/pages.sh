#!/usr/bin/env bash
# The pages' benchmark (bench/pages_bench.py) in the test services' world:
# Xvfb with openbox and xcompmgr, and a D-Bus session bus.
#   bench/pages.sh [--idle SECONDS] [--starts N]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export MURMEL_BUILD_DIR=${MURMEL_BUILD_DIR:-$root/build}
[ -x "$MURMEL_BUILD_DIR/bench/minimal_webview" ] || { echo "build with MURMEL_BENCH=ON first (scripts/setup --all)" >&2; exit 1; }
source "$root/scripts/services/start.sh"
trap murmel_services_stop EXIT
/usr/bin/python3 "$root/bench/pages_bench.py" "$@"
