#!/usr/bin/env bash
# Peak memory of model loading with a large stand-in recogniser (230 MiB by
# default): the start-up load followed at once by set_model_path and
# reload_models (the page's way of applying a model folder), against the
# reference of the start-up load alone, in the same run.
#   bench/model_load_memory.sh [MURMEL_INVOKE] [PAD_MIB] [LIMIT_SECONDS]
# Each run keeps the host's input open until every load it started has sent
# its event, for at most LIMIT_SECONDS (300); a load that does not finish in
# time, or fails, ends the benchmark with a message and status 1, and no
# figure is printed.
# Needs the test fixtures (the Silero model) under $MURMEL_FIXTURES or
# build/fixtures, and GNU time (/usr/bin/time).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
invoke=$(realpath -- "${1:-$root/build/murmel-invoke}")
pad=${2:-230}
limit=${3:-300}
fixtures=${MURMEL_FIXTURES:-$root/build/fixtures}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

models=$work/models
mkdir -p "$models/vad"
cp "$fixtures/models/vad/model.onnx" "$models/vad/"
/usr/bin/python3 "$root/tests/fixtures/make_sensevoice_standin.py" "$models/sensevoice" --pad-mib "$pad"
size=$(du -m "$models/sensevoice/model.onnx" | cut -f1)

fail() {
  echo "model_load_memory: $*; no figure" >&2
  exit 1
}

# One run of murmel-invoke with the model folder configured, fed `input`;
# `loads` is how many loads it starts (the start-up load and one per
# reload_models). Sets peak (MiB), started and events.
run() {
  local name=$1 input=$2 loads=$3 world=$work/$1
  mkdir -p "$world/data/com.murmel.app"
  printf '{"model_path":"%s","data_path":null,"silent_start":null,"vad_threshold":null,"primary_language":null}\n' \
    "$models" >"$world/data/com.murmel.app/settings.json"
  mkfifo "$world/in"
  (cd "$world" && exec env -u DISPLAY XDG_DATA_HOME="$world/data" XDG_CONFIG_HOME="$world/config" \
    /usr/bin/time -f '%M' -o "$world/peak" "$invoke" <"$world/in" >"$world/out" 2>"$world/err") &
  local host=$! feed
  exec {feed}>"$world/in"
  [ -z "$input" ] || printf '%s\n' "$input" >&"$feed"

  # The input stays open until every load has sent its event.
  local deadline=$((SECONDS + limit))
  events=0
  while [ "$events" -lt "$loads" ]; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 "$host" 2>/dev/null; then
      exec {feed}>&-
      kill "$host" 2>/dev/null || true
      wait "$host" || true
      [ $SECONDS -ge $deadline ] && fail "$name: $events of $loads loads finished within $limit s"
      fail "$name: murmel-invoke ended after $events of $loads loads ($(tail -n 1 "$world/err"))"
    fi
    sleep 0.2
    events=$(grep -c '"event":"models-' "$world/out" || true)
  done
  exec {feed}>&-
  wait "$host" || fail "$name: murmel-invoke failed ($(tail -n 1 "$world/err"))"

  started=$(grep -c '^Searching for models' "$world/err" || true)
  [ "$started" -eq "$loads" ] || fail "$name: $started loads started, $loads expected"
  if grep -q '"event":"models-error"' "$world/out"; then
    fail "$name: a load failed: $(grep '"event":"models-error"' "$world/out" | head -n 1)"
  fi
  peak=$(( $(cat "$world/peak") / 1024 ))
}

run reference "" 1
ref_peak=$peak ref_loads=$started ref_events=$events
scenario=$(printf '%s\n%s' \
  "{\"id\":1,\"cmd\":\"set_model_path\",\"args\":{\"path\":\"$models\"}}" \
  '{"id":2,"cmd":"reload_models"}')
run reload "$scenario" 2

echo "stand-in recogniser: $size MiB"
echo "reference  (start-up load alone):             peak $ref_peak MiB, $ref_loads load(s), $ref_events event(s)"
echo "start-up load + set_model_path + reload_models: peak $peak MiB, $started load(s), $events event(s)"
awk -v a="$peak" -v b="$ref_peak" 'BEGIN { printf "ratio: %.2f\n", a / b }'
