#!/bin/sh
# The program's activation in a real window under a window manager, with
# SDL's disk audio: the program's own boxes and dialogs (About, the quit
# question, Volume) take the focus from the game window without the program
# losing it: the sound goes on and full screen stays, also when the window
# manager is slow to hand the focus back as a box closes. Another client's
# window activated suspends the sound and leaves full screen; back in the
# game it plays again. A master volume set with the Volume dialog is the
# one the settings keep. It all happens on the select menu, which plays
# music.
#   window_activation.sh CORALQZ_WINDOW QZTOOL DEMO_FOLDER [SHOTS_FOLDER]
# CORALQZ_WINDOW is the program with its test seams
# (tests/e2e/program/window_main.cpp). Every step waits for what it needs
# with a bound that fails with what was seen. Exit 77 (skipped) when an X
# server cannot start or a tool is missing.
set -u
. "$(dirname "$0")/window_lib.sh"
window_x_start "$@"
for tool in openbox xprop xwininfo xmessage sox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

coralqz=$1 qztool=$2 demo=$3 shots=${4:-}
tmp=$(mktemp -d)
app="" wm="" other=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$other" ] && kill "$other" 2>/dev/null
  [ -n "$wm" ] && kill -CONT "$wm" 2>/dev/null && kill "$wm" 2>/dev/null
  exec 3>&- 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
keep() { [ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/$1.png" 2>/dev/null; return 0; }
fail() { echo "FAIL: $*"; keep fail; [ -f "$tmp/out.log" ] && grep -v 'disk i/o\|Writing to file' "$tmp/out.log"; exit 1; }

wm_start

mkdir -p "$tmp/home"
mkfifo "$tmp/commands"
audio=$tmp/audio.raw
CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio" \
  "$coralqz" "$demo" <"$tmp/commands" >"$tmp/out.log" 2>&1 &
app=$!
exec 3>"$tmp/commands"

title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253')          # the game's title starts so
about=$(printf '\343\203\220\343\203\274\343\202\270\343\203\247\343\203\263')  # "バージョン", the about dialog's
confirm=$(printf '\347\265\202\344\272\206\343\201\256\347\242\272\350\252\215') # "終了の確認", the quit question's
volume=$(printf '\351\237\263\351\207\217')                                 # "音量", the Volume dialog's
win=$(window 60 "^$title") || fail "the game window did not appear"

# The sound device is the disk driver's file: 44100 Hz, 16-bit stereo
# written as it plays, none while the device is given up; a device taken
# back starts the file anew.
size() { stat -c %s "$audio" 2>/dev/null || echo 0; }
# music: the last quarter of a second written is not silence ($rms: its
# level).
music() {
  tail -c 44100 "$audio" >"$tmp/tail.raw" 2>/dev/null
  rms=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$tmp/tail.raw" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  awk -v r="${rms:-0}" 'BEGIN { exit !(r > 0.01) }'
}
# flows SECONDS: the music goes on: a second's worth written, and music,
# within the bound; what came is in $got.
flows() {
  local end=$(($(now_ms) + $1 * 1000)) last now
  got=0 last=$(size)
  while [ "$(now_ms)" -lt "$end" ] && alive; do
    now=$(size)
    if [ "$now" -ge "$last" ]; then got=$((got + now - last)); else got=$((got + now)); fi
    last=$now
    [ "$got" -ge 176400 ] && music && return 0
    sleep 0.1
  done
  return 1
}
# stops SECONDS: nothing is written for a whole second, within the bound.
stops() {
  local end=$(($(now_ms) + $1 * 1000)) last now since
  last=$(size) since=$(now_ms)
  while [ "$(now_ms)" -lt "$end" ] && alive; do
    sleep 0.1
    now=$(size)
    [ "$now" != "$last" ] && { last=$now since=$(now_ms); }
    [ $(($(now_ms) - since)) -ge 1000 ] && return 0
  done
  return 1
}
full() { [ "$(place | cut -d' ' -f3-)" = "1280 1024" ]; }
focused_is() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
gone() { ! xdotool search --onlyvisible --name "^$1" >/dev/null 2>&1; }
# menus: how many of the program's menus are popped up now.
menus() {
  local n=0 m
  for m in $(xdotool search --onlyvisible --class '^coralqz' 2>/dev/null); do
    xprop -id "$m" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && n=$((n + 1))
  done
  echo "$n"
}
# menu ALT_KEY LETTER...: the bar's menu opened from the keyboard, each
# letter pressed once its menu is up.
menu() {
  local depth=0 k
  xdotool key "$1"
  shift
  for k in "$@"; do
    depth=$((depth + 1))
    until_ok 20 eval '[ "$(menus)" -ge '$depth' ]' || fail "no menu came up for the letter $k"
    xdotool key "$k"
  done
}
# box_open WHAT NAME CMD...: the command opens the dialog or box of that
# name, which takes the focus; the sound goes on while it is up.
box_open() {
  local what=$1 name=$2
  shift 2
  "$@"
  box=$(window 30 "^$name") || fail "$what did not open"
  until_ok 20 focused_is "$box" || fail "$what did not get the focus"
  flows 10 || fail "the music stopped with $what open ($got bytes in 10 s, level ${rms:-none})"
}

# The boot page: once its text is out a click advances (a click while it
# still types only completes it); the opening plays and the select menu
# comes with its music.
top=$(($(place | cut -d' ' -f4) - 600))
for attempt in 1 2 3; do
  still 60 || fail "the boot page never stopped changing (last: $moved pixels)"
  xdotool mousemove --window "$win" 600 $((top + 80)) click 1
  until_ok 30 music && break
done
flows 30 || fail "no music on the select menu ($got bytes, level ${rms:-none})"
echo "the select menu plays its music"

for mode in window "full screen"; do
  box_open "About ($mode)" "$about" menu alt+v a
  keep "about-$mode"
  xdotool key Return
  until_ok 20 gone "$about" || fail "About did not close"
  until_ok 20 focused_is "$win" || fail "the game window did not get the focus back from About"
  if [ "$mode" = window ]; then
    box_open "the quit question ($mode)" "$confirm" menu alt+a x
  else
    # The window manager's close key asks the same.
    box_open "the quit question ($mode)" "$confirm" xdotool key alt+F4
  fi
  keep "quit-$mode"
  if [ "$mode" = window ]; then
    xdotool key n
  else
    # A window manager slow to hand the focus back to the game window is no
    # other program's activation: it is held while the question closes and
    # for a second after (the fault staged, well past the program's 400 ms
    # settle), with no window focused.
    kill -STOP "$wm"
    xdotool key n
    until_ok 20 gone "$confirm" || fail "the quit question did not close with the window manager held"
    sleep 1
    kill -CONT "$wm"
  fi
  until_ok 20 gone "$confirm" || fail "the quit question did not close"
  until_ok 20 focused_is "$win" || fail "the game window did not get the focus back"
  flows 10 || fail "the music did not go on after the quit question ($mode, $got bytes)"
  if [ "$mode" = window ]; then
    full && fail "the window is full screen already"
    menu alt+a s f
    until_ok 20 full || fail "Full Screen did not fill the screen (the window at $(place))"
  else
    full || fail "the boxes took the window out of full screen (the window at $(place))"
  fi
  echo "$mode: About and the quit question open, the music went on"
done

# Another program's window activated: the program is not active any more.
xmessage -name qzother -center "another program" &
other=$!
owin=$(window 30 "^qzother") || fail "the other client's window did not appear"
xdotool windowactivate "$owin" 2>/dev/null
until_ok 20 focused_is "$owin" || fail "the other client's window did not get the focus"
stops 10 || fail "the sound goes on with another program's window active"
until_ok 20 eval '! full' || fail "the window stayed full screen with another program active"
keep other
echo "another client active: the sound stopped, the window left full screen"
xdotool windowactivate "$win" 2>/dev/null
until_ok 20 focused_is "$win" || fail "the game window did not get the focus back"
flows 10 || fail "the music did not come back with the game window active ($got bytes)"
echo "back in the game: the music plays again"

# Volume: the master slider (the first of four, before OK) to its lowest;
# OK keeps it.
echo "command 1360" >&3
box=$(window 30 "^$volume") || fail "the Volume dialog did not open"
until_ok 20 focused_is "$box" || fail "the Volume dialog did not get the focus"
flows 10 || fail "the music stopped with the Volume dialog open ($got bytes, level ${rms:-none})"
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab Home Tab Tab Tab Tab Return
until_ok 20 gone "$volume" || fail "the Volume dialog did not close"
# The device plays at the master volume 0: silence.
until_ok 10 eval '! music' || fail "the music is still heard at master volume 0 (level $rms)"
echo "the Volume dialog open, the music went on; master volume 0 after OK: silence"

kill -TERM "$app"
ended 30 || fail "the program did not end after SIGTERM"
env=$(find "$tmp/home" -name COQZ.ENV | head -1)
[ -n "$env" ] || fail "no settings were written"
master=$("$qztool" env dump "$env" | sed -n 's/^MasterVolume //p')
[ "$master" = 0 ] || fail "the settings keep MasterVolume ${master:-none}, not the 0 set with the Volume dialog"
echo "the settings keep the master volume set with the Volume dialog"
exit 0
