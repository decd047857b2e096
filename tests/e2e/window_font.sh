#!/bin/sh
# The font dialog of the desktop program in a real window on a virtual X
# server: while the demo's first text waits, the font command (WM_COMMAND
# 1792, which the menu has no item for) opens the dialog with its face list
# and its painted sample; the wheel over the list picks the face next to
# the one in use, one click on OK closes it, and the waiting text is drawn
# again in the new face. A stop signal then ends the program.
#   window_font.sh CORALQZ_WINDOW DEMO_FOLDER [SHOTS_FOLDER]
# CORALQZ_WINDOW is the program with its test seams
# (tests/e2e/program/window_main.cpp). The screenshots are kept in
# SHOTS_FOLDER when one is given. Every step waits for what it needs, with a
# bound that fails with what was seen. Exit 77 (skipped) only when no X
# server can be started.
set -u
. "$(dirname "$0")/window_lib.sh"
window_x_start "$@"

coralqz=$1 demo=$2 shots=${3:-}
tmp=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  exec 3>&- 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/out.log" ] && cat "$tmp/out.log"; keep fail; exit 1; }
# keep NAME: the whole screen into the shots folder, when there is one.
keep() { [ -n "$shots" ] && mkdir -p "$shots" && import -window root "$shots/$1.png" 2>/dev/null; return 0; }

mkdir -p "$tmp/home"
mkfifo "$tmp/commands"
CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/audio.raw" \
  "$coralqz" "$demo" <"$tmp/commands" >"$tmp/out.log" 2>&1 &
app=$!
exec 3>"$tmp/commands"

# faces: the faces the program reported, one a line.
faces() { sed -n 's/^face //p' "$tmp/out.log"; }

game_window
still 60 || fail "the first page never stopped changing (last: $moved pixels)"
cp "$tmp/still.png" "$tmp/before.png"
first=$(faces | head -1)
[ -n "$first" ] || fail "the program reported no message face"
echo "the first text waits, in the face $first"

# The font command opens the dialog.
echo "command 1792" >&3
name=$(printf '\343\203\241\343\203\203\343\202\273\343\203\274\343\202\270\343\203\225\343\202\251\343\203\263\343\203\210')
dlg=$(window 30 "^$name") || fail "the font command opened no dialog"
# The sample (control 1010 at 8,8 624x180) is painted: style 0's shadow
# colour (black, no sample picture in the demo) with the four lines in its
# text colour (white) over it.
end=$(($(now_ms) + 10000))
dark=0 light=0
while [ "$(now_ms)" -lt "$end" ] && alive; do
  import -window "$dlg" "$tmp/dialog.png" 2>/dev/null &&
    convert "$tmp/dialog.png" -crop 624x180+8+8 +repage "$tmp/sample.png" 2>/dev/null &&
    dark=$(convert "$tmp/sample.png" -fx '(r+g+b)<0.1' -format '%[fx:int(mean*w*h)]' info: 2>/dev/null) &&
    light=$(convert "$tmp/sample.png" -fx '(r+g+b)>2.7' -format '%[fx:int(mean*w*h)]' info: 2>/dev/null)
  [ "${dark:-0}" -gt 50000 ] 2>/dev/null && [ "${light:-0}" -gt 2000 ] 2>/dev/null && break
  sleep 0.1
done
keep dialog
[ "${dark:-0}" -gt 50000 ] 2>/dev/null && [ "${light:-0}" -gt 2000 ] 2>/dev/null ||
  fail "the sample is not painted (${dark:-?} dark and ${light:-?} light pixels of 112320)"
echo "the dialog shows its sample: $dark dark and $light light pixels"

# No window manager: the keyboard and the wheel go to the window under the
# pointer. The wheel up over the face list (8,196 300x24) picks the face
# above, or, when the face in use is the first, the wheel down the one
# below; one click on OK (420,264 100x24) closes the dialog.
moved=0
for button in 4 5; do
  xdotool mousemove --window "$dlg" 158 208 sleep 0.2 click "$button"
  end=$(($(now_ms) + 5000))
  while [ "$(now_ms)" -lt "$end" ] && alive; do
    import -window "$dlg" "$tmp/picked.png" 2>/dev/null
    moved=$(differ "$tmp/dialog.png" "$tmp/picked.png")
    [ "${moved:-0}" -gt 50 ] 2>/dev/null && break
    sleep 0.1
  done
  [ "${moved:-0}" -gt 50 ] 2>/dev/null && break
done
keep picked
[ "${moved:-0}" -gt 50 ] 2>/dev/null || fail "the wheel over the face list changed nothing in the dialog"
xdotool mousemove --window "$dlg" 470 276 click 1
end=$(($(now_ms) + 10000))
while [ "$(now_ms)" -lt "$end" ] && xdotool search --onlyvisible --name "^$name" >/dev/null 2>&1; do sleep 0.05; done
xdotool search --onlyvisible --name "^$name" >/dev/null 2>&1 && fail "OK did not close the dialog"

# The waiting text is drawn again in the face picked.
end=$(($(now_ms) + 20000))
now=""
while [ "$(now_ms)" -lt "$end" ] && alive; do
  now=$(faces | tail -1)
  [ -n "$now" ] && [ "$now" != "$first" ] && break
  sleep 0.1
done
[ -n "$now" ] && [ "$now" != "$first" ] || fail "the message face stayed $first"
echo "the message face is now $now"
end=$(($(now_ms) + 20000))
text=0 above=0
while [ "$(now_ms)" -lt "$end" ] && alive; do
  shot "$tmp/a.png" && stage "$tmp/a.png" "$tmp/after.png"
  # The message window lies in the stage's lower part; above it the stage
  # stays as it was.
  text=$(compare -metric AE \( "$tmp/before.png" -crop 800x160+0+440 +repage \) \
    \( "$tmp/after.png" -crop 800x160+0+440 +repage \) null: 2>&1)
  text=${text%% *}
  above=$(compare -metric AE -fuzz 2% \( "$tmp/before.png" -crop 800x400+0+0 +repage \) \
    \( "$tmp/after.png" -crop 800x400+0+0 +repage \) null: 2>&1)
  above=${above%% *}
  [ "${text:-0}" -gt 2000 ] 2>/dev/null && [ "${above:-1}" = 0 ] && break
  sleep 0.1
done
keep after
[ "${text:-0}" -gt 2000 ] 2>/dev/null || fail "the waiting text was not drawn again ($text pixels changed)"
[ "${above:-1}" = 0 ] || fail "the stage above the text changed too ($above pixels)"
echo "the waiting text is drawn again in the new face ($text pixels changed, none above it)"

kill -TERM "$app"
ended 60 || fail "the program did not end on SIGTERM"
[ "$status" -eq 143 ] || fail "exit status $status after SIGTERM"
echo "a stop signal ended the program (status 143)"
exit 0
