#!/bin/sh
# The desktop program in a real window on a virtual X server: it starts on
# the demo, the boot stage appears in the window as the boot background the
# headless run shows, a click advances the page to the title, the quit
# question is answered and the program ends with status 0.
#   window_run.sh CORALQZ QZTOOL DEMO_FOLDER
# Exit 77 (skipped) only when no X server can be started.
set -u
coralqz=$1 qztool=$2 demo=$3
skip=77

for tool in Xvfb xdotool import compare convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit $skip; }
done

tmp=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/out.log" ] && cat "$tmp/out.log"; exit 1; }

# The first free display from :60 up.
n=60
while [ $n -lt 100 ]; do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    xvfb=$!
    i=0
    while [ $i -lt 50 ] && [ ! -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; do
      sleep 0.1; i=$((i + 1))
    done
    [ -e "/tmp/.X11-unix/X$n" ] && break
    kill "$xvfb" 2>/dev/null
    xvfb=""
  fi
  n=$((n + 1))
done
[ -n "$xvfb" ] || { echo "skipped: no X server could be started"; exit $skip; }
export DISPLAY=":$n"

mkdir -p "$tmp/home"
CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/audio.raw" \
  "$coralqz" "$demo" >"$tmp/out.log" 2>&1 &
app=$!

# Waits up to $1 tenths of a second for a window named $2; its id.
window() {
  i=0
  while [ $i -lt "$1" ]; do
    w=$(xdotool search --name "$2" 2>/dev/null | tail -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$app" 2>/dev/null || return 1
    sleep 0.1; i=$((i + 1))
  done
  return 1
}

title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253')  # the game's title starts so
win=$(window 200 "^$title") || fail "the game window did not appear"

# The stage is the lower 800 x 600 of the window; a menu bar is above it.
# The boot page: the boot background fills the stage above the message text.
"$qztool" arc extract "$demo/DATA/CORALQ01.MEP" '\BG0003.BMP' "$tmp/bg.bmp" >/dev/null || fail "no boot background"
same=""
i=0
while [ $i -lt 50 ]; do
  import -window "$win" "$tmp/boot.png" 2>/dev/null
  h=$(identify -format %h "$tmp/boot.png" 2>/dev/null || echo 0)
  top=$((h - 600))
  if [ "$top" -ge 0 ]; then
    diff=$(compare -metric AE -fuzz 2% \( "$tmp/boot.png" -crop "800x440+0+$top" +repage \) \
      \( "$tmp/bg.bmp" -crop 800x440+0+0 +repage \) null: 2>&1)
    [ "$diff" = 0 ] && { same=1; break; }
  fi
  sleep 0.2; i=$((i + 1))
done
[ -n "$same" ] || fail "the window does not show the boot stage (last difference: ${diff:-none} pixels)"
echo "boot stage in the window: menu bar $top pixels, stage matches the boot background"

# A click advances the page: the movie or the title replaces the boot stage
# (a click while the text still types completes it; then one more).
changed=""
i=0
while [ $i -lt 20 ]; do
  xdotool mousemove --window "$win" 20 $((top + 20)) click 1
  sleep 0.5
  import -window "$win" "$tmp/title.png" 2>/dev/null
  diff=$(compare -metric AE \( "$tmp/boot.png" -crop "800x600+0+$top" +repage \) \
    \( "$tmp/title.png" -crop "800x600+0+$top" +repage \) null: 2>&1)
  [ "${diff%% *}" -gt 100000 ] 2>/dev/null && { changed=1; break; }
  i=$((i + 1))
done
[ -n "$changed" ] || fail "a click did not advance the page"
echo "a click advanced the page ($diff pixels changed)"
# The opening movie follows the boot page when the demo has one; a click
# skips it (without a movie it falls on no button of the select menu).
sleep 1
xdotool mousemove --window "$win" 20 $((top + 20)) click 1
sleep 1.5

# The select menu's last mode quits; the question box is answered yes.
xdotool mousemove --window "$win" 117 $((top + 334)) click 1
box=$(window 100 "^$(printf '\347\265\202\344\272\206')") || fail "no quit question"
xdotool mousemove --window "$box" 20 10
sleep 0.3
xdotool key alt+y

i=0
while [ $i -lt 100 ] && kill -0 "$app" 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
kill -0 "$app" 2>/dev/null && fail "the program did not end after the quit was confirmed"
wait "$app"
status=$?
app=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "quit confirmed, exit status 0"
exit 0
