# Sourced by scripts/test and scripts/run-like helpers: starts the services the
# tests need, in a private temporary world, and exports how to reach them.
#   MURMEL_SERVICES_DIR   scratch folder of this run (XDG_* folders, logs)
#   DISPLAY               Xvfb with openbox and xcompmgr
#   DBUS_SESSION_BUS_ADDRESS
#   PULSE_SERVER          a PulseAudio server with the virtual microphone
#                         "murmel_mic" (default source) fed by the sink "murmel_sink"
#   WINEPREFIX            (after murmel_start_wine) one Wine prefix for the whole run,
#                         its wineserver kept running until the end
# murmel_services_stop ends them all.

murmel_services_dir=$(mktemp -d /tmp/murmel-services.XXXXXX)
export MURMEL_SERVICES_DIR=$murmel_services_dir
export XDG_DATA_HOME=$murmel_services_dir/data XDG_CONFIG_HOME=$murmel_services_dir/config \
       XDG_CACHE_HOME=$murmel_services_dir/cache XDG_STATE_HOME=$murmel_services_dir/state \
       XDG_RUNTIME_DIR=$murmel_services_dir/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
murmel_service_pids=()

murmel_wait_for() {  # seconds command...
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

murmel_start_x() {
  local n
  for n in $(seq 90 140); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
  done
  Xvfb :$n -screen 0 1280x800x24 -nolisten tcp >"$murmel_services_dir/xvfb.log" 2>&1 &
  murmel_service_pids+=($!)
  export DISPLAY=:$n
  murmel_wait_for 30 xdpyinfo || { echo "Xvfb did not start:" >&2; cat "$murmel_services_dir/xvfb.log" >&2; return 1; }
  openbox >"$murmel_services_dir/openbox.log" 2>&1 &
  murmel_service_pids+=($!)
  xcompmgr >"$murmel_services_dir/xcompmgr.log" 2>&1 &
  murmel_service_pids+=($!)
  murmel_wait_for 60 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' \
    || { echo "openbox did not start on $DISPLAY:" >&2; cat "$murmel_services_dir/openbox.log" >&2; return 1; }
}

murmel_start_dbus() {
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog)
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
  murmel_service_pids+=($(echo "$out" | sed -n 2p))
}

murmel_start_pulse() {
  local dir=$murmel_services_dir/pulse
  mkdir -p "$dir"
  cat >"$dir/default.pa" <<PA
load-module module-null-sink sink_name=murmel_sink rate=16000 channels=1 format=s16le sink_properties=device.description=MurmelSink
load-module module-remap-source master=murmel_sink.monitor source_name=murmel_mic source_properties=device.description=MurmelMic
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
set-default-source murmel_mic
set-default-sink murmel_sink
PA
  HOME=$dir PULSE_RUNTIME_PATH=$dir pulseaudio -n -F "$dir/default.pa" --daemonize=no \
    --exit-idle-time=-1 --disallow-exit --log-target=file:"$dir/pulse.log" >/dev/null 2>&1 &
  murmel_service_pids+=($!)
  export PULSE_SERVER=unix:$dir/native
  murmel_wait_for 60 pactl info || { echo "PulseAudio did not start:" >&2; cat "$dir/pulse.log" >&2 2>/dev/null; return 1; }
  # An idle null sink renders far ahead; a silent stream keeps it in real time.
  pacat --playback -d murmel_sink --format=s16le --rate=16000 --channels=1 --latency-msec=20 /dev/zero \
    >/dev/null 2>&1 &
  murmel_service_pids+=($!)
  murmel_wait_for 60 sh -c 'pactl list sinks | grep -q "State: RUNNING"' \
    || { echo "PulseAudio's sink did not start playing" >&2; return 1; }
  # Then wait until the sink has caught up with real time (under 50 ms ahead).
  murmel_wait_for 20 sh -c '[ "$(pactl list sinks | sed -n "s/.*Latency: \([0-9]*\) usec.*/\1/p" | head -1)" -lt 50000 ]' \
    || echo "warning: the null sink is still rendering ahead" >&2
}

# One prefix per run, made once: each later Wine process then starts in well
# under a second. Wine's helper processes inherit the standard streams of the
# process that starts them, so the prefix is made with its output in a file.
murmel_start_wine() {
  command -v wine >/dev/null || { echo "wine is not installed" >&2; return 1; }
  export WINEPREFIX=$murmel_services_dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local start=$SECONDS
  # A server that stays until murmel_services_stop, started before the prefix is made.
  mkdir -p "$WINEPREFIX"
  wineserver -p >"$murmel_services_dir/wineserver.log" 2>&1 </dev/null
  wine wineboot --init >"$murmel_services_dir/wineboot.log" 2>&1 </dev/null \
    || { echo "the Wine prefix could not be made" >&2; cat "$murmel_services_dir/wineboot.log" >&2; return 1; }
  echo "Wine prefix ready in $((SECONDS - start)) s" >&2
}

# Wine's server keeps its socket in a folder that it makes under $TMPDIR
# (wine-XXXXXX/server-DEVICE-INODE, named by the prefix) and leaves behind.
murmel_stop_wine() {
  local server dir
  server=$(stat -c '%d %i' "$WINEPREFIX" | { read -r dev ino; printf 'server-%x-%x' "$dev" "$ino"; })
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  for dir in "${TMPDIR:-/tmp}"/wine-*/"$server"; do
    [ -d "$dir" ] || continue
    rm -rf "$dir"
    rmdir "$(dirname "$dir")" 2>/dev/null || true
  done
}

murmel_services_stop() {
  local pid
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then murmel_stop_wine; fi
  for pid in "${murmel_service_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$murmel_services_dir"
}

# A service that does not start ends the caller with its reason, and what had
# started is stopped again.
murmel_start_dbus && murmel_start_x && murmel_start_pulse \
  || { status=$?; murmel_services_stop; return $status 2>/dev/null || exit $status; }
