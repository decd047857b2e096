#!/bin/bash
# The game window destroyed by another X client while the program plays: the
# program ends as a close does, without a question (there is no window to
# ask over): status 0, the settings and the read-text log written, the lock
# files removed, stderr saying why, and no toolkit warning.
#   window_lost.sh CORALQZ DEMO_FOLDER XWIN   (run by run-xvfb.sh, which gives DISPLAY)
# XWIN is tests/desktop/xwin.cpp. Every step waits with a bound; exit 77
# (skipped) when a tool is missing.
set -u
. "$(dirname "$0")/../e2e/window_lib.sh"
command -v xdotool >/dev/null 2>&1 || { echo "skipped: xdotool is not installed"; exit 77; }
coralqz=$1 demo=$2 xwin=$3
tmp=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/err.log" ] && cat "$tmp/err.log"; exit 1; }

title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253')  # the game's title starts so
mkdir -p "$tmp/home"
CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=dummy "$coralqz" "$demo" >"$tmp/out.log" 2>"$tmp/err.log" &
app=$!
win=$(window 60 "^$title") || fail "the game window did not appear"
ls "$tmp/home" | grep -q '^lock-' || fail "no lock file while the game runs"
"$xwin" destroy "$win" || fail "the window could not be destroyed"
ended 60 || fail "the program still runs 60 s after its window was destroyed"
[ "$status" -eq 0 ] || fail "exit status $status, not 0"
find "$tmp/home" -name COQZ.ENV | grep -q . || fail "the settings were not written"
find "$tmp/home" -name COQZ.LOG | grep -q . || fail "the read-text log was not written"
ls "$tmp/home" | grep -Eq '^(lock|window)-' && fail "lock files stayed: $(ls "$tmp/home")"
grep -q '^coralqz: the game window was destroyed from outside' "$tmp/err.log" ||
  fail "stderr does not say why the program ended"
grep -q 'WARNING\|CRITICAL' "$tmp/err.log" && fail "the toolkit warned: $(grep 'WARNING\|CRITICAL' "$tmp/err.log")"
echo "the program ended as a close does after its window was destroyed"
exit 0
