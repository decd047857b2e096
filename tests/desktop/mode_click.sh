#!/bin/bash
# The configuration screen's mode buttons in the real program, under a
# window manager as a player has one: フルスクリーン, then ウィンドウ in full
# screen, four times; each single click must switch the mode (the first
# click after leaving full screen was lost).
#   mode_click.sh CORALQZ_WINDOW DEMO_FOLDER   (run by run-xvfb.sh, which gives DISPLAY)
# CORALQZ_WINDOW is the program with its test seams
# (tests/e2e/program/window_main.cpp): it tells the screens' pass count.
# Every step waits for what it needs with a bound; exit 77 (skipped) when
# a tool is missing.
set -u
. "$(dirname "$0")/../e2e/window_lib.sh"
for tool in xdotool xwininfo xprop openbox import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
coralqz=$1 demo=$2
tmp=$(mktemp -d)
app="" wm=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  exec 3>&- 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; grep -v '^passes ' "$tmp/out.log" 2>/dev/null; exit 1; }

# The program starts once the window manager has taken the screen.
wm_start
app_start_commanded "$coralqz" "$demo"

title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253')
win=""
end=$(($(now_ms) + 60000))
while [ -z "$win" ] && [ "$(now_ms)" -lt "$end" ] && kill -0 "$app" 2>/dev/null; do
  win=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | tail -1)
  sleep 0.1
done
if [ -z "$win" ]; then
  kill -0 "$app" 2>/dev/null && state="still runs" || { wait "$app"; state="ended with status $?"; }
  kill -0 "$wm" 2>/dev/null && wmstate="runs" || wmstate="ended: $(cat "$tmp/wm.log")"
  fail "the game window did not appear (the program $state; windows of its name, mapped or not:" \
    "$(for w in $(xdotool search --name "^$title" 2>/dev/null); do
      echo -n "$w $(xwininfo -id "$w" 2>/dev/null | sed -n 's/.*Map State: //p') "
    done); the window manager $wmstate)"
fi

# look: the screen now ($tmp/s.ppm) and where the stage lies on it: its
# top-left corner ($ox, $oy) and its scale in tenths ($sc). In the window the
# stage is the lowest 800 x 600 (a menu bar is above it); in full screen it
# is shown 1280 x 960 from y 32. A look taken while the window moved or
# changed size does not count.
ox=0 oy=0 sc=10
look() {
  local g
  g=$(place) || return 1
  import -window root "$tmp/s.ppm" 2>/dev/null || return 1
  [ "$(place)" = "$g" ] || return 1
  set -- $g
  if [ "$3 $4" = "1280 1024" ]; then
    sc=16 ox=$1 oy=$(($2 + 32))
  else
    sc=10 ox=$1 oy=$(($2 + $4 - 600))
  fi
}
# at X Y: the stage point (x, y) on the screen of the last look.
at() { echo $((ox + $1 * sc / 10)) $((oy + $2 * sc / 10)); }
# rgb X Y: the stage's pixel (x, y) in the last look, "r g b".
rgb() { convert "$tmp/s.ppm" -crop "1x1+$(at "$1" "$2" | tr ' ' +)" -format '%[fx:int(r*255)] %[fx:int(g*255)] %[fx:int(b*255)]' info: 2>/dev/null; }
# is X Y R G B: the stage's pixel (x, y) in the last look shows the colour
# (r, g, b), give or take a few steps.
is() {
  local p
  p=$(rgb "$1" "$2") || return 1
  set -- $p "$3" "$4" "$5"
  [ $# -eq 6 ] && [ $(($1 - $4)) -le 12 ] && [ $(($4 - $1)) -le 12 ] && [ $(($2 - $5)) -le 12 ] &&
    [ $(($5 - $2)) -le 12 ] && [ $(($3 - $6)) -le 12 ] && [ $(($6 - $3)) -le 12 ]
}
# shows X Y R G B: the same on a new look.
shows() { look && is "$@"; }
# A framed button's face: disabled, normal, hot.
off="70 70 80" normal="30 60 120" hot="230 150 40"
# point X Y: the player moves the pointer onto the stage point (x, y).
point() { look && xdotool mousemove $(at "$1" "$2"); }

# boot_done: the boot page (its background's card at (150, 150)) has typed
# out its text, up to the last glyph (the full stop of its second line,
# white, in (415, 520) to (455, 560)).
boot_done() {
  local r
  look && is 150 150 244 240 232 || return 1
  r=$(convert "$tmp/s.ppm" -crop "40x40+$(at 415 520 | tr ' ' +)" +repage -format '%[fx:int(maxima.r*255)]' info: 2>/dev/null)
  [ "${r:-0}" -gt 200 ] 2>/dev/null
}
# menu_up: the select menu has faded in: the rim of its mode buttons' panel
# and the rule below its title band.
menu_up() { look && is 238 300 96 136 208 && is 400 89 58 90 154; }
# sysmenu_up: the system menu's panel, its rim at its left and top edges.
sysmenu_up() { look && is 65 150 128 168 240 && is 180 67 128 168 240; }
# config_up: the configuration screen in the window: the full-screen
# button's face at (360, 407) normal or hot, the window-mode button at
# (550, 407) greyed; fullconfig_up: the same screen in full screen, the other
# way round.
config_up() { look && [ $sc = 10 ] && { is 360 407 $normal || is 360 407 $hot; } && is 550 407 $off; }
fullconfig_up() { look && [ $sc = 16 ] && is 360 407 $off && { is 550 407 $normal || is 550 407 $hot; }; }
# seen: what the last look showed of the window and the mode buttons.
seen() {
  echo "the window at $(place), the pointer at $(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)," \
    "the stage from ($ox, $oy) at $sc tenths: フルスクリーン's face $(rgb 360 407), ウィンドウ's $(rgb 550 407)"
}
# passes: the screens' pass count now, as the program answers it ("" when
# it gives no answer within 10 s).
passes() {
  local asked end
  asked=$(grep -c '^passes ' "$tmp/out.log")
  echo passes >&3
  end=$(($(now_ms) + 10000))
  while [ "$(grep -c '^passes ' "$tmp/out.log")" -le "$asked" ]; do
    [ "$(now_ms)" -lt "$end" ] || return 1
    sleep 0.02
  done
  sed -n 's/^passes //p' "$tmp/out.log" | tail -1
}
# passed_from N: the count has grown by two since it stood at N.
passed_from() {
  local now
  now=$(passes) && [ $((now - $1)) -ge 2 ]
}
# choose X Y FACE_X FACE_Y WHAT [R G B]: one click as a player gives it: the
# pointer onto (x, y), then, once the program has seen it there (the face
# point shows the hot colour, a hot button's by default) and the screen's
# pass that lit it is over, the click. That pass drops the input that came
# during it, after it presented the face: two more passes counted (each
# counts where it starts) are after the drop.
choose() {
  local x=$1 y=$2 fx=$3 fy=$4 what=$5 lit
  shift 5
  [ $# -eq 3 ] || set -- $hot
  point "$x" "$y" || fail "no look at the screen to point at $what"
  until_ok 20 shows "$fx" "$fy" "$@" || fail "$what did not light under the pointer"
  lit=$(passes) || fail "the program did not tell its screens' passes"
  until_ok 20 passed_from "$lit" || fail "the screen with $what lit made no more passes (at $lit, now $(passes))"
  xdotool click 1
}

# The boot page: once its text has typed out a click advances (a click
# while it still types only completes it, so a player whose click did
# nothing clicks again). The opening plays and ends by itself, then the
# select menu fades in; its system-menu button (747, 573) opens the system
# menu, whose 設定 (181, 136) opens the configuration screen.
until_ok 60 boot_done || fail "the boot page did not type out its text"
left=""
for attempt in 1 2 3; do
  point 400 275 && xdotool click 1
  until_ok 10 eval '! boot_done' && { left=1; break; }
  echo "click $attempt on the finished boot page did not advance it"
done
[ -n "$left" ] || fail "a click on the finished boot page did not advance it"
until_ok 60 menu_up || fail "the select menu did not come up"
choose 747 573 739 568 "the select menu's system-menu button"
until_ok 20 sysmenu_up || fail "a click on the system-menu button did not open the system menu"
choose 181 136 100 136 "the system menu's 設定" 154 112 56
until_ok 20 config_up || fail "a click on 設定 did not open the configuration screen"
echo "the configuration screen is up"
# back_up: the configuration screen in the window, and the window back at
# its place from before full screen (the pointer's place on the stage
# follows from the window's only once the window manager has put it back).
home=$(place)
back_up() { config_up && [ "$(place)" = "$home" ]; }

for round in 1 2 3 4; do
  after=""
  [ "$round" -gt 1 ] && after=" after leaving full screen"
  choose 427 407 360 407 "フルスクリーン (round $round)$after"
  until_ok 20 fullconfig_up || fail "click $round on フルスクリーン$after was lost ($(seen))"
  choose 594 407 550 407 "ウィンドウ (round $round)"
  until_ok 20 back_up || fail "click $round on ウィンドウ did not switch back to the window at $home ($(seen))"
  echo "round $round: both clicks switched the mode"
done
exit 0
