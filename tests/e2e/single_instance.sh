#!/usr/bin/env bash
# The single-instance facility of the real program: the abstract socket used
# when XDG_RUNTIME_DIR is unset, and a socket file left by a killed instance.
set -euo pipefail
program=$(realpath "${MURMEL_BUILD_DIR:-build}/murmel")
work=$(mktemp -d /tmp/murmel-single.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  # Let them go before their files are removed (a dying process may still write its caches).
  local p i
  for p in "${pids[@]}"; do
    for i in $(seq 100); do
      { kill -0 "$p" 2>/dev/null && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$p/stat" 2>/dev/null; } || break
      sleep 0.05
    done
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
cd "$work"  # the program reads shortcuts.json from its working directory
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"

fail() { echo "FAIL $*"; exit 1; }
wait_line() {  # file line
  for _ in $(seq 100); do grep -qxF "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# No XDG_RUNTIME_DIR: a second start still finds the first one.
(unset XDG_RUNTIME_DIR; exec "$program" >"$work/first.out" 2>&1) &
pids+=($!)
wait_line "$work/first.out" "Applied WS_EX_NOACTIVATE to overlay window" || fail "first instance did not start"
(unset XDG_RUNTIME_DIR; timeout 20 "$program" >"$work/second.out" 2>&1) || fail "second start exited $?"
wait_line "$work/first.out" "Single instance triggered" || fail "first instance was not told"
grep -q "Applied WS_EX_NOACTIVATE" "$work/second.out" && fail "second start ran a window of its own"
kill -9 "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
echo "ok   abstract socket without XDG_RUNTIME_DIR"

# A socket file left by a killed instance does not stop the next start.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$program" >"$work/killed.out" 2>&1 &
pids+=($!)
wait_line "$work/killed.out" "Applied WS_EX_NOACTIVATE to overlay window" || fail "instance did not start"
kill -9 "${pids[1]}"
wait "${pids[1]}" 2>/dev/null || true
[ -S "$XDG_RUNTIME_DIR/com.murmel.app.instance" ] || fail "no socket file was left behind"
"$program" >"$work/next.out" 2>&1 &
pids+=($!)
wait_line "$work/next.out" "Applied WS_EX_NOACTIVATE to overlay window" || fail "the next start did not come up: $(cat "$work/next.out")"
echo "ok   a stale socket file is replaced"
