#!/bin/sh
# `make run` installs what building the program and the demo data and playing
# need, and none of the developers' tools; `make test` installs both.
# Usage: install_deps_test.sh SOURCE_DIR
set -u
cd "$1" || exit 1
fail=0
run=$(bash scripts/install-deps --list run) || { echo "install-deps --list run failed"; exit 1; }
all=$(bash scripts/install-deps --list) || { echo "install-deps --list failed"; exit 1; }
has() { printf '%s\n' "$1" | grep -qx "$2"; }
# What qztool demo runs (gst-launch-1.0, espeak-ng), the compiler, the
# libraries the configuration requires, the fonts.
for p in build-essential cmake ninja-build libgtest-dev libgtk-3-dev libsdl2-dev libgstreamer1.0-dev \
    gstreamer1.0-plugins-good gstreamer1.0-tools espeak-ng fonts-ipafont-gothic; do
  has "$run" "$p" || { echo "the run set lacks $p"; fail=1; }
done
for p in xvfb xdotool openbox imagemagick sox clang clang-format strace libbenchmark-dev; do
  has "$run" "$p" && { echo "the run set holds the developer tool $p"; fail=1; }
  has "$all" "$p" || { echo "the full set lacks $p"; fail=1; }
done
for p in $run; do
  has "$all" "$p" || { echo "the full set lacks $p"; fail=1; }
done
make -n run | grep -qx 'bash scripts/install-deps run' || { echo "make run does not install the run set"; fail=1; }
make -n test | grep -qx 'bash scripts/install-deps' || { echo "make test does not install the full set"; fail=1; }
exit $fail
