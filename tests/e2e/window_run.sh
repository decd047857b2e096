#!/bin/sh
# The desktop program in a real window on a virtual X server: it starts on
# the demo, the boot stage appears in the window as the boot background the
# headless run shows, a click on the finished page advances to the title,
# the quit question is answered and the program ends with status 0.
#   window_run.sh CORALQZ QZTOOL DEMO_FOLDER
# Every step waits for what it needs on the screen, with a bound (long
# enough for a sanitizer build) that fails with what was seen.
# Exit 77 (skipped) only when no X server can be started.
set -u
. "$(dirname "$0")/window_lib.sh"
window_x_start "$@"

coralqz=$1 qztool=$2 demo=$3
tmp=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/out.log" ] && cat "$tmp/out.log"; exit 1; }

mkdir -p "$tmp/home"
CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/audio.raw" \
  "$coralqz" "$demo" >"$tmp/out.log" 2>&1 &
app=$!

title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253') # the game's title starts so
win=$(window 60 "^$title") || fail "the game window did not appear"

# The stage is the lower 800 x 600 of the window; a menu bar is above it.
# The boot page: the boot background fills the stage above the message text.
"$qztool" arc extract "$demo/DATA/CORALQ01.MEP" '\BG0003.BMP' "$tmp/bg.bmp" >/dev/null || fail "no boot background"
same=""
diff=""
end=$(($(now_ms) + 60000))
while [ "$(now_ms)" -lt "$end" ] && alive; do
  shot "$tmp/boot.png"
  h=$(identify -format %h "$tmp/boot.png" 2>/dev/null || echo 0)
  top=$((h - 600))
  if [ "$top" -ge 0 ]; then
    diff=$(compare -metric AE -fuzz 2% \( "$tmp/boot.png" -crop "800x440+0+$top" +repage \) \
      \( "$tmp/bg.bmp" -crop 800x440+0+0 +repage \) null: 2>&1)
    [ "$diff" = 0 ] && { same=1; break; }
  fi
  sleep 0.1
done
[ -n "$same" ] || fail "the window does not show the boot stage (last difference: ${diff:-none} pixels)"
echo "boot stage in the window: menu bar $top pixels, stage matches the boot background"

# A click on the finished page advances to the next screen (the opening
# movie, or the title without one). A player who clicked while the text
# still typed has completed it; the page is then finished and one more
# click advances.
advanced=""
for attempt in 1 2 3; do
  still 60 || fail "the boot page never stopped changing (last: $moved pixels)"
  click 20 20
  changed 10 && { advanced=1; break; }
done
[ -n "$advanced" ] || fail "a click did not advance the page (last change: $moved pixels)"
echo "a click advanced the page ($moved pixels changed)"

# The select menu: the demo's header band ("モード選択" in white on dark
# blue) over the top of the stage. The opening movie comes first when the
# demo has one: once it plays (the stage moves between two looks) one click
# skips it.
end=$(($(now_ms) + 60000))
skipped=""
up=""
stage "$tmp/a.png" "$tmp/still.png"
while [ "$(now_ms)" -lt "$end" ] && alive; do
  menu_up && { up=1; break; }
  stage "$tmp/a.png" "$tmp/b.png"
  moved=$(differ "$tmp/still.png" "$tmp/b.png")
  mv "$tmp/b.png" "$tmp/still.png"
  if [ -z "$skipped" ] && [ "${moved:-0}" -gt 2000 ] 2>/dev/null; then
    click 20 20
    skipped=1
    echo "a click skipped the opening movie"
  fi
  sleep 0.1
done
[ -n "$up" ] || fail "the select menu did not come up (top row's brightest red ${px:-none}, the header's ${tx:-none})"
echo "the select menu is up"

# The select menu's last mode quits; the question box is answered yes with
# its letter once the box is on the screen and has the pointer (no window
# manager: the keyboard goes to the window under the pointer).
# The player waits for the menu to settle, points at the mode (its button
# lights and the map glides to it), waits for that to settle too, and clicks
# once where the pointer is.
still 30 || fail "the select menu never stopped changing (last: $moved pixels)"
xdotool mousemove --window "$win" 117 $((top + 334))
changed 10 200 || fail "the quit mode did not light under the pointer (last: $moved pixels)"
still 30 || fail "the select menu never settled on the quit mode (last: $moved pixels)"
xdotool click 1
box=$(window 60 "^$(printf '\347\265\202\344\272\206')") || fail "no quit question"
xdotool mousemove --window "$box" 20 10
# over_box: the pointer lies inside the box's rectangle.
over_box() {
  eval "$(xdotool getwindowgeometry --shell "$box" 2>/dev/null | sed 's/^/box_/')"
  eval "$(xdotool getmouselocation --shell 2>/dev/null | sed 's/^/ptr_/')"
  [ -n "${box_X:-}" ] && [ -n "${ptr_X:-}" ] && [ "$ptr_X" -ge "$box_X" ] && [ "$ptr_Y" -ge "$box_Y" ] &&
    [ "$ptr_X" -lt $((box_X + box_WIDTH)) ] && [ "$ptr_Y" -lt $((box_Y + box_HEIGHT)) ]
}
end=$(($(now_ms) + 10000))
while [ "$(now_ms)" -lt "$end" ] && ! over_box; do sleep 0.05; done
over_box || fail "the pointer (${ptr_X:-?},${ptr_Y:-?}) is not over the quit question (${box_X:-?},${box_Y:-?} ${box_WIDTH:-?}x${box_HEIGHT:-?})"
xdotool key alt+y

ended 60 || fail "the program did not end after the quit was confirmed"
[ "$status" -eq 0 ] || fail "exit status $status"
echo "quit confirmed, exit status 0"
exit 0
