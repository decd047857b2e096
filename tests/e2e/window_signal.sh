#!/bin/sh
# The desktop program in a real window on its own virtual X server: SIGTERM
# while it plays is a quit without the question. The window goes, the
# settings and the read-text log are written, the lock files are removed,
# the status is 143 and stderr says why.
#   window_signal.sh CORALQZ DEMO_FOLDER
# Exit 77 (skipped) only when no X server can be started.
set -u
coralqz=$1 demo=$2
skip=77

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit $skip; }
done

tmp=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/err.log" ] && cat "$tmp/err.log"; exit 1; }

# A server of our own: Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb=$!
i=0
while [ $i -lt 100 ] && [ ! -s "$tmp/display" ] && kill -0 "$xvfb" 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
[ -s "$tmp/display" ] || { echo "skipped: no X server could be started"; exit $skip; }
export DISPLAY=":$(head -n 1 "$tmp/display")"
# It is ours: Xvfb wrote the number only once it listened there, and it
# still runs.
kill -0 "$xvfb" 2>/dev/null || fail "our X server ended"

mkdir -p "$tmp/home"
CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=dummy "$coralqz" "$demo" >"$tmp/out.log" 2>"$tmp/err.log" &
app=$!

title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253')  # the game's title starts so
i=0
win=""
while [ $i -lt 300 ] && [ -z "$win" ]; do
  win=$(xdotool search --onlyvisible --name "^$title" 2>/dev/null | tail -1)
  [ -n "$win" ] && break
  kill -0 "$app" 2>/dev/null || fail "the program ended before its window appeared"
  sleep 0.1; i=$((i + 1))
done
[ -n "$win" ] || fail "the game window did not appear"
ls "$tmp/home" | grep -q '^lock-' || fail "no lock file while the game runs"

kill -TERM "$app"
i=0
while [ $i -lt 300 ] && kill -0 "$app" 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
kill -0 "$app" 2>/dev/null && fail "the program did not end after SIGTERM"
wait "$app"
status=$?
app=""
[ "$status" -eq 143 ] || fail "exit status $status, not 143"
find "$tmp/home" -name COQZ.ENV | grep -q . || fail "the settings were not written"
find "$tmp/home" -name COQZ.LOG | grep -q . || fail "the read-text log was not written"
ls "$tmp/home" | grep -Eq '^(lock|window)-' && fail "lock files stayed: $(ls "$tmp/home")"
grep -q '^coralqz: SIGTERM: quitting' "$tmp/err.log" || fail "stderr does not say why the program ended"
echo "SIGTERM in the window: status 143, settings and log written, lock files removed"
exit 0
