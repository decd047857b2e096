#!/usr/bin/env bash
# run-xvfb.sh [--wm] WIDTHxHEIGHT program [args...]
# Runs the program on an X server of its own, with --wm under a window
# manager (openbox) as on a desktop. Xvfb picks a free display
# itself (-displayfd: it claims the display's socket atomically, so two runs
# started together never share one), and it accepts only clients that know
# a cookie made for this run; before the program starts, the server on that
# display must take the cookie and refuse a client without it, so it is ours.
# The program gets DISPLAY and XAUTHORITY, and QZ_OWN_DISPLAY=1 (the tests'
# main runs them on that display as it is). Exit 77 (a skip) only when no X
# server or no window manager can start; exit 2 when the display found is
# not ours.
set -u
wm=""
if [ "${1:-}" = --wm ]; then
  wm=openbox
  shift
fi
size=$1
shift
for tool in Xvfb xauth mcookie ${wm:+$wm xprop}; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run-xvfb: $tool is not installed; the desktop tests are skipped" >&2
    exit 77
  fi
done
tmp=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null
    wait "$wm_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
cookie=$(mcookie)
# The server reads every cookie of its file, whatever display it names.
: >"$tmp/server"
: >"$tmp/client"
xauth -q -f "$tmp/server" add :0 . "$cookie"
mkfifo "$tmp/display"
Xvfb -displayfd 3 -auth "$tmp/server" -screen 0 "${size}x24" -nolisten tcp -noreset \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
# The server writes its display number once it accepts connections and
# closes the pipe without one when it cannot start. A busy machine may take
# a while, so the bound is generous.
n=""
exec 4<"$tmp/display"
read -r -t 60 n <&4
exec 4<&-
if [ -z "$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
  echo "run-xvfb: no X server could start (display '${n}'); the desktop tests are skipped" >&2
  cat "$tmp/xvfb.log" >&2
  exit 77
fi
xauth -q -f "$tmp/client" add ":$n" . "$cookie"
export DISPLAY=":$n" XAUTHORITY="$tmp/client"
if command -v xdotool >/dev/null 2>&1; then
  seen=$(xdotool getdisplaygeometry 2>&1)
  if [ "$seen" != "${size/x/ }" ] || XAUTHORITY=/dev/null xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "run-xvfb: the server on :$n is not ours (it shows '${seen}', ours is $size and needs our cookie)" >&2
    exit 2
  fi
fi
if [ -n "$wm" ]; then
  "$wm" >"$tmp/wm.log" 2>&1 &
  wm_pid=$!
  # The window manager has taken the screen once it names itself on the root.
  managed=""
  for _ in $(seq 1 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && { managed=1; break; }
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$managed" ]; then
    echo "run-xvfb: $wm did not take the screen; the desktop tests are skipped" >&2
    cat "$tmp/wm.log" >&2
    exit 77
  fi
fi
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11 QZ_OWN_DISPLAY=1
"$@"
status=$?
exit $status
