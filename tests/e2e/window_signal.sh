#!/bin/sh
# The desktop program in a real window on its own virtual X server
# (tests/desktop/run-xvfb.sh: one server for the three starts, which does
# not reset between them): SIGTERM while it plays, with a dialog open or
# with a box open is a quit without the question: nothing waits for an
# answer. The window goes, the settings and the read-text log are written,
# the lock files are removed, the status is 143 and stderr says why and,
# at the end, what was written.
#   window_signal.sh CORALQZ DEMO_FOLDER
# Exit 77 (skipped) only when no X server can be started.
set -u
. "$(dirname "$0")/window_lib.sh"
command -v xprop >/dev/null 2>&1 || { echo "skipped: xprop is not installed"; exit 77; }
window_x_start "$@"

coralqz=$1 demo=$2
tmp=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/err.log" ] && cat "$tmp/err.log"; exit 1; }

title=$(printf '\343\202\263\343\203\274\343\203\251\343\203\253')  # the game's title starts so
about=$(printf '\343\203\220\343\203\274\343\202\270\343\203\247\343\203\263')  # "バージョン", the about dialog's
confirm=$(printf '\347\265\202\344\272\206\343\201\256\347\242\272\350\252\215')  # "終了の確認", the quit question's

# menu_open SECONDS: waits for one of the program's menus to pop up (a
# mapped popup-menu window: the menu has the keyboard then).
menu_open() {
  end=$(($(now_ms) + $1 * 1000))
  while [ "$(now_ms)" -lt "$end" ]; do
    for m in $(xdotool search --onlyvisible --class '^coralqz$' 2>/dev/null); do
      xprop -id "$m" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU && return 0
    done
    alive || return 1
    sleep 0.05
  done
  return 1
}

# run CASE: the program started afresh, brought to the case's state, then
# one SIGTERM. A dialog or a box open at that moment asks nobody any more:
# it is left as Cancel leaves it, and the quit goes on.
run() {
  rm -rf "$tmp/home"
  mkdir -p "$tmp/home"
  CORALQZ_HOME="$tmp/home" SDL_AUDIODRIVER=dummy "$coralqz" "$demo" >"$tmp/out.log" 2>"$tmp/err.log" &
  app=$!
  win=$(window 30 "^$title") || fail "$1: the game window did not appear"
  ls "$tmp/home" | grep -q '^lock-' || fail "$1: no lock file while the game runs"
  # Without a window manager the keyboard goes to the window under the
  # pointer; the menu's letters open the bar's menu and pick its item.
  xdotool mousemove --window "$win" 400 300
  case $1 in
    dialog)
      xdotool key alt+v
      menu_open 30 || fail "dialog: the version menu did not open"
      xdotool key a
      window 30 "^$about" >/dev/null || fail "dialog: the about dialog did not open"
      ;;
    box)
      xdotool key alt+a
      menu_open 30 || fail "box: the application menu did not open"
      xdotool key x
      window 30 "^$confirm" >/dev/null || fail "box: the quit question did not open"
      ;;
  esac
  kill -TERM "$app"
  ended 30 || fail "$1: the program did not end after SIGTERM"
  [ "$status" -eq 143 ] || fail "$1: exit status $status, not 143"
  find "$tmp/home" -name COQZ.ENV | grep -q . || fail "$1: the settings were not written"
  find "$tmp/home" -name COQZ.LOG | grep -q . || fail "$1: the read-text log was not written"
  ls "$tmp/home" | grep -Eq '^(lock|window)-' && fail "$1: lock files stayed: $(ls "$tmp/home")"
  grep -q '^coralqz: SIGTERM: quitting' "$tmp/err.log" || fail "$1: stderr does not say why the program ended"
  grep -q '^coralqz: SIGTERM: written: the read-text log (.*), the settings (.*COQZ.ENV)$' "$tmp/err.log" ||
    fail "$1: stderr does not say what was written"
  grep -q 'WARNING\|CRITICAL' "$tmp/err.log" && fail "$1: the toolkit warned: $(grep 'WARNING\|CRITICAL' "$tmp/err.log")"
  echo "SIGTERM in the window ($1): status 143, settings and log written, lock files removed"
}

run plays
run dialog
run box
exit 0
