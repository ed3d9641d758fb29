#!/usr/bin/env bash
# The tray icon where no StatusNotifier host runs: the XEmbed icon in a tint2
# panel, clicked with the mouse. A left click acts on release only and brings
# main back; a right click opens the menu and prints nothing; "Quit" ends the
# program with 0.
set -euo pipefail
program=$(realpath "${MURMEL_BUILD_DIR:-build}/murmel")
source "${MURMEL_SOURCE_DIR:-.}/tests/support/e2e_world.sh" xembed
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL $*"; cat "$work/out" 2>/dev/null; exit 1; }
has_line() { grep -qxF "$1" "$work/out"; }
wait_for() { for _ in $(seq 300); do "$@" && return 0; sleep 0.1; done; return 1; }  # generous: two busy cores
mapped() { xwininfo -id "$1" | grep -q "IsViewable"; }
unmapped() { xwininfo -id "$1" | grep -q "IsUnMapped"; }

# A panel with only a system tray: icons from its left edge, 32 px, padding 4.
cat >"$work/tint2rc" <<'RC'
panel_items = S
panel_size = 100% 40
panel_position = bottom center horizontal
systray_padding = 4 4 4
systray_icon_size = 32
RC
tint2 -c "$work/tint2rc" >/dev/null 2>&1 &
pids+=($!)
panel_geometry() {  # the panel's windows come and go while it starts
  local g
  g=$(xdotool search --class tint2 getwindowgeometry --shell 2>/dev/null | head -6) || return 1
  eval "$g"
  [ "${HEIGHT:-0}" = 40 ]
}
wait_for panel_geometry || fail "tint2 did not start"
panel_y=$Y

# No StatusNotifierWatcher is on this bus, so the XEmbed icon stands in.
"$program" >"$work/out" 2>&1 &
program_pid=$!
pids+=("$program_pid")  # a failed check still ends it
wait_for has_line "Applied WS_EX_NOACTIVATE to overlay window" || fail "program did not start"
find_main() {  # a search can meet windows that vanish meanwhile; then search again
  main=$(xdotool search --name "^Speak Murmel$" 2>/dev/null | head -1) && [ -n "$main" ]
}
wait_for find_main || fail "no main window"
wait_for mapped "$main" || fail "main not shown"
find_icon() {  # the program's icon window, once the panel has embedded it
  local id
  for id in $(xdotool search --pid "$program_pid" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if [ "${WIDTH:-0}" -gt 10 ] && [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ] && [ "$Y" -ge "$panel_y" ]; then
      icon_x=$((X + WIDTH / 2)) icon_y=$((Y + HEIGHT / 2))
      return 0
    fi
  done
  return 1
}
wait_for find_icon || wait_for find_icon || wait_for find_icon || fail "the panel did not embed the tray icon"
close_main() {  # alt+F4 reaches main once the window manager has focused it
  xdotool windowactivate "$main" 2>/dev/null || return 1
  sleep 0.3
  [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "Speak Murmel" ] || return 1
  xdotool key alt+F4
  wait_for unmapped "$main"
}
wait_for close_main || fail "closing main did not hide it"

# On a loaded machine the panel may embed the icon late: a click that finds no
# icon yet is tried again.
clicked=no
for attempt in 1 2 3 4 5; do
  xdotool mousemove "$icon_x" "$icon_y" mousedown 1
  sleep 0.5
  has_line "Tray icon left clicked" && fail "pressing the button acted before its release"
  unmapped "$main" || fail "main came back on the press"
  xdotool mouseup 1
  if wait_for has_line "Tray icon left clicked"; then clicked=yes; break; fi
done
[ "$clicked" = yes ] || fail "a left click was not reported"
wait_for mapped "$main" || fail "a left click did not bring main back"
echo "ok   left click acts on release and shows main"

before=$(wc -l <"$work/out")
xdotool mousemove "$icon_x" "$icon_y" click 3
sleep 0.7
[ "$(wc -l <"$work/out")" = "$before" ] || fail "a right click printed something"
xdotool key Down Down Return  # the second item, "Quit"
for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
code=0
wait "$program_pid" || code=$?
[ "$code" = 0 ] || fail "exit code $code after Quit"
has_line "Quit menu item clicked" && has_line "App exiting, cleaning up..." || fail "quit lines missing"
echo "ok   right click opens the menu; Quit ends the program with 0"
