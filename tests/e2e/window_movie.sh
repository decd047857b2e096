#!/bin/sh
# The desktop program in a real window on a virtual X server, its opening
# movie a pipe that is held open and never written, as a file on a disc with
# a bad sector or on a share whose server went away: after the boot page's
# click the movie's reads wait, and the window still paints (unmapped and
# mapped again, it shows the page again); the movie gives up within its
# bound, the story goes on to the select menu, and SIGTERM ends the program
# with 143. A try whose movie gave up before the looks could be taken is
# made again, three times at most.
#   window_movie.sh CORALQZ DEMO_FOLDER
# Exit 77 (skipped) only when no X server can be started or the demo has no
# movie.
set -u
. "$(dirname "$0")/window_lib.sh"
window_x_start "$@"

coralqz=$1 demo=$2
[ -f "$demo/DATA/OPENING.AVI" ] || { echo "skipped: the demo has no opening movie"; exit 77; }
tmp=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/out.log" ] && cat "$tmp/out.log"; exit 1; }

# The demo's data with the opening movie replaced by the pipe; this shell
# holds it open for writing (so the program's open returns) and writes
# nothing.
mkdir -p "$tmp/game/DATA" "$tmp/home"
for f in "$demo"/DATA/*; do
  [ "$(basename "$f")" = OPENING.AVI ] || ln -s "$f" "$tmp/game/DATA/"
done
pipe="$tmp/game/DATA/OPENING.AVI"
mkfifo "$pipe"
exec 4<>"$pipe"

# reading: the program has the pipe open (the movie's preroll reads it).
reading() { ls -l "/proc/$app/fd" 2>/dev/null | grep -q "OPENING.AVI"; }
# gave_up: the movie has given up its file (said on stderr).
gave_up() { grep -q "the preroll did not finish in time" "$tmp/out.log"; }

# repaints WHAT SECONDS [stalled]: unmapped and mapped again, the window
# shows the stage it showed before ($tmp/still.png), within SECONDS;
# with "stalled", only while the movie has not given up (a look taken after
# it gave up may show the next screen), so false once it gave up first.
repaints() {
  cp "$tmp/still.png" "$tmp/before.png"
  xdotool windowunmap --sync "$win"
  xdotool windowmap --sync "$win"
  end=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$end" ] && alive; do
    over=""
    [ "${3:-}" = stalled ] && gave_up && over=1
    shot "$tmp/a.png" && stage "$tmp/a.png" "$tmp/after.png"
    moved=$(differ "$tmp/before.png" "$tmp/after.png")
    [ -z "$over" ] && [ "${moved:-999999}" -lt 4000 ] 2>/dev/null && return 0
    [ -n "$over" ] && break
    # While stalled: a look that shows a picture (a window not painted shows
    # its plain background) means the stage was still changing when the
    # reference was taken; it is the reference now, and the window is
    # unmapped and mapped again.
    if [ "${3:-}" = stalled ] && [ "$(convert "$tmp/after.png" -format %k info: 2>/dev/null || echo 0)" -gt 64 ]; then
      cp "$tmp/after.png" "$tmp/before.png"
      xdotool windowunmap --sync "$win"
      xdotool windowmap --sync "$win"
    fi
    sleep 0.05
  done
  cp "$tmp/after.png" "$tmp/unpainted-$1.png"
  return 1
}

# stall_try N: the program started on the game with the pipe, the boot
# page's click, and the window's repaint while the movie's read waits. 0
# when the window painted; 2 when the movie gave up (its preroll bound is
# 5 s) before the looks could show it, as on a loaded machine, where each
# look takes a second: that program is ended and the caller tries again.
# Anything else fails the run.
stall_try() {
  : >"$tmp/out.log"
  mkdir -p "$tmp/home$1"
  CORALQZ_HOME="$tmp/home$1" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/audio.raw" \
    "$coralqz" "$tmp/game" >"$tmp/out.log" 2>&1 &
  app=$!

  game_window

  # The boot page's click starts the movie (a click while the text still
  # types completes it; one more then advances).
  started=""
  for attempt in 1 2 3; do
    still 60 || fail "the boot page never stopped changing (last: $moved pixels)"
    click 20 20
    end=$(($(now_ms) + 3000))
    while [ "$(now_ms)" -lt "$end" ] && alive && ! reading; do sleep 0.05; done
    reading && { started=1; break; }
  done
  [ -n "$started" ] || fail "the movie's file was never opened"
  started_ms=$(now_ms)
  echo "the movie's reads wait on the pipe"

  # The stalled stage, one look as soon as the read waits: the movie gives
  # up after 5 s, and on a loaded machine a look takes a second or two.
  shot "$tmp/a.png" && stage "$tmp/a.png" "$tmp/still.png"
  gave_up && { echo "try $1: the movie gave up before the first look"; return 2; }
  repaints "stalled" 60 stalled && return 0
  gave_up && { echo "try $1: the movie gave up before a look showed the window painted ($moved pixels differ)"; return 2; }
  fail "while the movie's read waits, the mapped window was not painted ($moved pixels differ)"
}

painted=""
for try in 1 2 3; do
  stall_try "$try" && { painted=1; break; }
  kill -9 "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  app=""
done
[ -n "$painted" ] || fail "in three tries the movie gave up before the window could be seen painted while its read waited"
echo "while the movie's read waits the window paints"

# The movie gives up at its bound; the story goes on to the select menu.
end=$(($(now_ms) + 60000))
up=""
while [ "$(now_ms)" -lt "$end" ] && alive; do
  menu_up && { up=1; break; }
  sleep 0.1
done
[ -n "$up" ] || fail "the select menu did not come up (top row's brightest red ${px:-none}, the header's ${tx:-none})"
echo "the select menu is up $(($(now_ms) - started_ms)) ms after the movie began"
grep -q "the preroll did not finish in time" "$tmp/out.log" || fail "stderr does not say the movie gave up"
still 30 || fail "the select menu did not settle (last: $moved pixels)"
repaints "menu" 30 || fail "after the movie, the mapped window was not painted ($moved pixels differ)"

kill -TERM "$app"
ended 30 || fail "the program did not end after SIGTERM"
[ "$status" -eq 143 ] || fail "exit status $status, not 143"
grep -q '^coralqz: SIGTERM: quitting' "$tmp/out.log" || fail "stderr does not say why the program ended"
echo "SIGTERM: status 143"
exit 0
