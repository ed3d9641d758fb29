#!/usr/bin/env bash
# Plays a tone into the virtual microphone's sink while the WASAPI capture
# test records from the microphone under Wine.
set -euo pipefail
test_exe=$MURMEL_BUILD_DIR/tests/wine/wasapi_capture_test.exe
sox -n -r 16000 -c 1 -b 16 -t wav - synth 8 sine 440 vol 0.5 | paplay -d murmel_sink &
player=$!
trap 'kill $player 2>/dev/null || true' EXIT
sleep 0.5
wine "$test_exe"
