#!/bin/bash
# The configuration screen's mode buttons in the real program, under a
# window manager as a player has one: フルスクリーン, then ウィンドウ in full
# screen, four times; each single click must switch the mode (the first
# click after leaving full screen was lost).
#   mode_click.sh CORALQZ DEMO_FOLDER   (run by run-xvfb.sh, which gives DISPLAY)
# Every step waits for what it needs with a bound; exit 77 (skipped) when
# a tool is missing.
set -u
for tool in xdotool openbox import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
coralqz=$1 demo=$2
tmp=$(mktemp -d)
app="" wm=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; cat "$tmp/out.log" 2>/dev/null; exit 1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

openbox >"$tmp/wm.log" 2>&1 &
wm=$!
mkdir -p "$tmp/home"
CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=dummy "$coralqz" "$demo" >"$tmp/out.log" 2>&1 &
app=$!

title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253')
win=""
end=$(($(now_ms) + 60000))
while [ -z "$win" ] && [ "$(now_ms)" -lt "$end" ]; do
  win=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | tail -1)
  sleep 0.1
done
[ -n "$win" ] || fail "the game window did not appear"

# geometry: W H of the window now.
geometry() { xdotool getwindowgeometry "$win" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p'; }
# full: the window covers the screen (1280 x 1024).
full() { [ "$(geometry)" = "1280 1024" ]; }
# until SECONDS CMD...: waits for CMD to succeed.
until_ok() {
  local end=$(($(now_ms) + $1 * 1000))
  shift
  while [ "$(now_ms)" -lt "$end" ]; do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# The stage point (x, y): below the bar in the window, scaled in full screen
# (800 x 600 shown 1280 x 960 from y 32). The player moves, waits, clicks.
point() {
  if full; then
    xdotool mousemove $(($1 * 16 / 10)) $((32 + $2 * 16 / 10))
  else
    set -- "$1" "$2" $(geometry)
    xdotool mousemove --window "$win" "$1" $(($2 + $4 - 600))
  fi
}
click_at() {
  point "$1" "$2"
  sleep 0.4
  xdotool click 1
}
# The stage's pixel (x, y) as "r g b" (window mode).
pixel() {
  set -- "$1" "$2" $(geometry)
  import -window "$win" "$tmp/s.png" 2>/dev/null || return 1
  convert "$tmp/s.png" -crop "1x1+$1+$(($2 + $4 - 600))" -format '%[fx:int(r*255)] %[fx:int(g*255)] %[fx:int(b*255)]' info: 2>/dev/null
}
# The configuration screen is up in the window: the full-screen button's
# blue face at (360, 407) beside the greyed window-mode button at (600, 407).
config_up() {
  local p q
  p=$(pixel 360 407) && q=$(pixel 600 407) || return 1
  set -- $p $q
  [ "$3" -gt 100 ] && [ "$1" -lt 100 ] && [ "$4" -gt 60 ] && [ $(($6 - $4)) -lt 30 ] && [ $(($4 - $6)) -lt 30 ]
}

# The boot page, then the select menu (a click advances), its system-menu
# button (747, 573), the system menu's 設定 (181, 136).
reached=""
for attempt in $(seq 20); do
  click_at 400 275
  sleep 1.5
  click_at 747 573
  sleep 1.5
  click_at 181 136
  if until_ok 3 config_up; then
    reached=1
    break
  fi
done
[ -n "$reached" ] || fail "the configuration screen did not come up"
echo "the configuration screen is up"
sleep 1

for round in 1 2 3 4; do
  after=""
  [ "$round" -gt 1 ] && after=" after leaving full screen"
  click_at 427 407
  until_ok 20 full || fail "click $round on フルスクリーン$after was lost"
  sleep 1
  click_at 594 407
  until_ok 20 eval '! full' || fail "click $round on ウィンドウ did not switch back to the window"
  sleep 1
  echo "round $round: both clicks switched the mode"
done
exit 0
