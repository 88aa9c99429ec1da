#!/usr/bin/env bash
# The demo window resized and switched to full screen and back on a virtual display (Xvfb): runs
# the window test that the ordinary headless run skips. Needs the Debian package xvfb and a
# release build of test_game.
#
# Usage: scripts/window_check.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
command -v Xvfb >/dev/null || { echo "missing: Xvfb (apt-get install xvfb)" >&2; exit 1; }
[ -x "$BUILD/test_game" ] || { echo "missing: $BUILD/test_game (cmake --build --preset release --target test_game)" >&2; exit 1; }

# A display number nobody holds.
display=95
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
unset SDL_VIDEODRIVER
"$BUILD/test_game" --gtest_filter='DemoWindow.*' 2>&1 | tail -n 20
