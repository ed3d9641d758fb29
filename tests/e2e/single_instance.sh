#!/usr/bin/env bash
# The single-instance facility of the real program: the abstract socket used
# when XDG_RUNTIME_DIR is unset, and a socket file left by a killed instance.
set -euo pipefail
program=$(realpath "${MURMEL_BUILD_DIR:-build}/murmel")
source "${MURMEL_SOURCE_DIR:-.}/tests/support/e2e_world.sh" single

fail() { echo "FAIL $*"; exit 1; }
wait_line() {  # file line; a start on two busy cores may take long
  for _ in $(seq 600); do grep -qxF "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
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
