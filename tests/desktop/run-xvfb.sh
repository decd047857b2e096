#!/usr/bin/env bash
# run-xvfb.sh WIDTHxHEIGHT program [args...]
# Runs the program on a fresh Xvfb screen of that size (display :40 and up,
# the first free one). Exit 77 (a skip) only when no X server can start.
set -u
size=$1
shift
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "run-xvfb: Xvfb is not installed; the desktop tests are skipped" >&2
  exit 77
fi
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null; }
trap cleanup EXIT
for n in $(seq 40 99); do
  [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -S "/tmp/.X11-unix/X$n" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  # A server that lost the display to another one exits at once: only a
  # server of ours still running a moment later is used.
  sleep 0.3
  if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    export DISPLAY=":$n"
    unset WAYLAND_DISPLAY
    export GDK_BACKEND=x11
    "$@"
    exit $?
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done
echo "run-xvfb: no X server could start on :40..:99; the desktop tests are skipped" >&2
exit 77
