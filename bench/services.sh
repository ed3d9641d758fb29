#!/usr/bin/env bash
# Runs a benchmark script of bench/ in the test services' world: Xvfb with
# openbox and xcompmgr, a D-Bus session bus and PulseAudio.
#   bench/services.sh NAME_bench.py [OPTIONS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export MURMEL_BUILD_DIR=${MURMEL_BUILD_DIR:-$root/build}
[ -x "$MURMEL_BUILD_DIR/bench/minimal_webview" ] || { echo "build with MURMEL_BENCH=ON first (scripts/setup --all)" >&2; exit 1; }
script=$root/bench/$1
shift
source "$root/scripts/services/start.sh"
trap murmel_services_stop EXIT
/usr/bin/python3 "$script" "$@"
