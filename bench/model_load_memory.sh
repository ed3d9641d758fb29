#!/usr/bin/env bash
# Peak memory of model loading with a large stand-in recogniser (230 MiB by
# default): the start-up load followed at once by set_model_path and
# reload_models (the page's way of applying a model folder), against the
# reference of the start-up load alone, in the same run.
#   bench/model_load_memory.sh [MURMEL_INVOKE] [PAD_MIB]
# Needs the test fixtures (the Silero model) under $MURMEL_FIXTURES or
# build/fixtures, and GNU time (/usr/bin/time).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
invoke=${1:-$root/build/murmel-invoke}
pad=${2:-230}
fixtures=${MURMEL_FIXTURES:-$root/build/fixtures}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

models=$work/models
mkdir -p "$models/vad"
cp "$fixtures/models/vad/model.onnx" "$models/vad/"
/usr/bin/python3 "$root/tests/fixtures/make_sensevoice_standin.py" "$models/sensevoice" --pad-mib "$pad"
size=$(du -m "$models/sensevoice/model.onnx" | cut -f1)

# One run of murmel-invoke with the model folder configured; prints its peak
# resident memory in MiB and how many loads ran.
run() {
  local name=$1 input=$2 world=$work/$1
  mkdir -p "$world/data/com.murmel.app"
  printf '{"model_path":"%s","data_path":null,"silent_start":null,"vad_threshold":null,"primary_language":null}\n' \
    "$models" >"$world/data/com.murmel.app/settings.json"
  # Input stays open for 15 s, long enough for the loads to end.
  (cd "$world" && { [ -z "$input" ] || printf '%s\n' "$input"; sleep 15; } |
    env -u DISPLAY XDG_DATA_HOME="$world/data" XDG_CONFIG_HOME="$world/config" \
    /usr/bin/time -f '%M' -o "$world/peak" "$invoke" >"$world/out" 2>"$world/err")
  local loads events
  loads=$(grep -c '^Searching for models' "$world/err" || true)
  events=$(grep -c '"event":"models-' "$world/out" || true)
  echo "$(( $(cat "$world/peak") / 1024 )) $loads $events"
}

read -r ref_peak ref_loads ref_events < <(run reference "")
scenario=$(printf '%s\n%s' \
  "{\"id\":1,\"cmd\":\"set_model_path\",\"args\":{\"path\":\"$models\"}}" \
  '{"id":2,"cmd":"reload_models"}')
read -r peak loads events < <(run reload "$scenario")

echo "stand-in recogniser: $size MiB"
echo "reference  (start-up load alone):             peak $ref_peak MiB, $ref_loads load(s), $ref_events event(s)"
echo "start-up load + set_model_path + reload_models: peak $peak MiB, $loads load(s), $events event(s)"
awk -v a="$peak" -v b="$ref_peak" 'BEGIN { printf "ratio: %.2f\n", a / b }'
