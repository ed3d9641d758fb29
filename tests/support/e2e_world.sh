# Sourced by the shell e2e tests: a private folder for one run of the program,
# and its clean-up. Sets `work` and `pids`; `cleanup` is the EXIT trap.
work=$(mktemp -d "/tmp/murmel-${1:-e2e}.XXXXXX")
pids=()
cleanup() {
  local p i
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Let them go before their files are removed (a dying process may still write its caches).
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
