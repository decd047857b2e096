#!/bin/sh
# The desktop program without a display it can open: start-up fails with
# status 1, and stderr says which display and why (no DISPLAY, no server on
# it, a server that refuses this program) before the start-up's own line;
# the instance lock is let go.
#   window_nodisplay.sh CORALQZ DEMO_FOLDER
# The refusing server is started through tests/desktop/run-xvfb.sh; without
# Xvfb that case alone is left out.
set -u
coralqz=$1 demo=$2
here=$(dirname "$0")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; cat "$tmp/err.log"; exit 1; }

# expect CASE LINE: one start without a window; LINE is the display's line.
expect() {
  rm -rf "$tmp/home"
  mkdir -p "$tmp/home"
  CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=dummy GDK_BACKEND=x11 timeout 60 "$coralqz" "$demo" \
    >/dev/null 2>"$tmp/err.log" </dev/null
  status=$?
  [ "$status" -eq 1 ] || fail "$1: exit status $status, not 1"
  grep -qxF "coralqz: $2" "$tmp/err.log" || fail "$1: stderr does not say: $2"
  grep -qxF "coralqz: start-up failed: the main window could not be made" "$tmp/err.log" ||
    fail "$1: no start-up line"
  grep -q 'is there a display' "$tmp/err.log" && fail "$1: stderr guesses"
  ls "$tmp/home" | grep -q '^lock-' && fail "$1: the lock file stayed"
  echo "$1: $2"
}

unset WAYLAND_DISPLAY
if [ -n "${QZ_NODISPLAY_X:-}" ]; then
  XAUTHORITY=/dev/null expect "a refusing server" "the display $DISPLAY cannot be opened (its X server refused this program)"
  exit 0
fi

(unset DISPLAY; expect "no DISPLAY" "no display: DISPLAY is not set") || exit 1

# A display number no server has a socket for.
n=900
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
DISPLAY=":$n" expect "no server" "the display :$n cannot be opened (/tmp/.X11-unix/X$n: No such file or directory)"

# The refusing server: ours, which takes only clients with its cookie.
QZ_NODISPLAY_X=1 bash "$here/../desktop/run-xvfb.sh" 640x480 sh "$0" "$@"
status=$?
[ "$status" -eq 77 ] && echo "a refusing server: left out, no X server could start" && exit 0
exit "$status"
