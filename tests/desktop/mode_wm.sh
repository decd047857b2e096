#!/bin/bash
# The full-screen switch under a window manager that answers late, only
# after being asked again, not at all, or that ends full screen by itself
# (openbox held with SIGSTOP while the request is made, or told by another
# client). Each time the program's mode follows what the window manager did
# with the window: in full screen the window covers the screen and the
# window manager says so (_NET_WM_STATE); in window mode the window is back
# at its size, framed, with its menu bar (the program gave the frame its
# caption and menu again). What the window manager left unanswered is said
# on stderr.
#   mode_wm.sh CORALQZ_WINDOW DEMO_FOLDER XWIN   (run by run-xvfb.sh, which gives DISPLAY)
# CORALQZ_WINDOW is the program with its test seams ("command N" on stdin
# posts WM_COMMAND N: 1393 full screen, 1392 window mode); XWIN is
# tests/desktop/xwin.cpp. Every step waits with a bound; exit 77 (skipped)
# when a tool is missing.
set -u
. "$(dirname "$0")/../e2e/window_lib.sh"
for tool in xdotool xwininfo xprop openbox; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
coralqz=$1 demo=$2 xwin=$3
tmp=$(mktemp -d)
app="" wm=""
cleanup() {
  [ -n "$wm" ] && kill -CONT "$wm" 2>/dev/null && kill "$wm" 2>/dev/null
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  exec 3>&- 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; grep -v '^passes ' "$tmp/out.log" 2>/dev/null; exit 1; }

wm_start
app_start_commanded "$coralqz" "$demo"
title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253')
win=$(window 60 "^$title") || fail "the game window did not appear"

full_state() { xprop -id "$win" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN; }
# The frame's decorations as the program asks for them (0: none).
decorations() { xprop -id "$win" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.* = [^,]*, [^,]*, \([^,]*\),.*/\1/p'; }
framed() { [ "$(decorations)" != "0x0" ] && [ -n "$(decorations)" ]; }
full() { full_state && [ "$(place)" = "0 0 1280 1024" ] && ! framed; }
# In window mode the window has its size from before full screen; where the
# window manager puts it back after requests it held is its own affair.
windowed() { local p; p=$(place) && ! full_state && [ "${p#* * }" = "${home#* * }" ] && framed; }
said() { grep -q "$1" "$tmp/out.log"; }
seen() { echo "the window at $(place), _NET_WM_STATE '$(xprop -id "$win" _NET_WM_STATE 2>/dev/null)', decorations '$(decorations)'"; }
# steady: the window manager has framed the window and left it where it is.
steady() {
  local a
  xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q = && framed || return 1
  a=$(place) && sleep 0.3 && [ "$(place)" = "$a" ]
}
until_ok 30 steady || fail "the window manager did not frame the window ($(seen))"
home=$(place)
echo "the window is at $home"

ask_full() { echo "command 1393" >&3; }
ask_window() { echo "command 1392" >&3; }
back() {
  ask_window
  until_ok 20 windowed || fail "$1: window mode did not come back (it was at $home; $(seen))"
}

# 1. The window manager answers late: it is held while the request is made
# and goes on once the request is on the server (the frame asked to go).
kill -STOP "$wm"
ask_full
until_ok 20 eval '! framed' || { kill -CONT "$wm"; fail "late: the program did not ask for full screen ($(seen))"; }
kill -CONT "$wm"
until_ok 20 full || fail "late: the window manager answered, but the window is not in full screen ($(seen))"
said 'back to window mode' && fail "late: the program gave up a request that was answered"
echo "late: full screen once the window manager went on"
back late

# 2. It answers only after the program has asked again.
kill -STOP "$wm"
ask_full
until_ok 30 said 'has not answered the request for full screen' ||
  { kill -CONT "$wm"; fail "again: the program did not say that it asks again ($(seen))"; }
kill -CONT "$wm"
until_ok 20 full || fail "again: the window is not in full screen after the request was asked again ($(seen))"
echo "again: full screen after the request was asked again"
back again

# 3. It does not answer at all while the program waits: the request is
# taken back, and the program is in window mode when the window manager
# goes on.
kill -STOP "$wm"
ask_full
until_ok 60 said 'did not put the window in full screen' ||
  { kill -CONT "$wm"; fail "never: the program did not take the request back ($(seen))"; }
kill -CONT "$wm"
until_ok 20 windowed || fail "never: the program did not come back to window mode ($(seen))"
echo "never: the request was taken back, the window is in window mode"
ask_full
until_ok 20 full || fail "never: full screen did not work again after the request was taken back ($(seen))"
back never

# 4. The window manager ends full screen by itself: the program follows.
ask_full
until_ok 20 full || fail "own: the window did not go to full screen ($(seen))"
"$xwin" unfullscreen "$win" || fail "own: the window manager could not be asked"
until_ok 20 windowed || fail "own: the program did not follow the window out of full screen ($(seen))"
said 'took the window out of full screen' || fail "own: stderr does not say what the window manager did"
echo "own: the program followed the window manager out of full screen"
ask_full
until_ok 20 full || fail "own: full screen did not work again ($(seen))"
back own
exit 0
