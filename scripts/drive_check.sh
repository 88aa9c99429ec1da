#!/usr/bin/env bash
# The play check of the player's car on a private virtual display (Xvfb): qn_drivecheck runs the
# drive data file (scripts/play.sh --drive), starts the day with SPACE, drives with the keyboard
# through xdotool and then with a virtual pad, screenshots the window with xwd (at the start and
# while driving) and times every frame. This script converts the screenshots to PNG, checks the game's log (the generated level-3
# town holds 1 car, its 2 packages, 2 homes, 14 big rocks and their fences; enemy cars came in and
# trails follow; the keys and the pad reached the car's controls; the car moved; a package followed
# on its rope all along) and prints the frame-time figures and where the screenshots are.
#
# Usage: scripts/drive_check.sh [build folder]   (default build/release; needs qn_drivecheck and
# drive_data built). Exits 77 when Xvfb, xdotool, xwd or python3 is missing, so ctest skips it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${1:-build/release}" && pwd)
for tool in Xvfb xdotool xwd python3; do
    command -v "$tool" >/dev/null || { echo "skipped: missing $tool (scripts/install-deps.sh; apt-get install xvfb)"; exit 77; }
done
for file in qn_drivecheck drive.win; do
    [ -e "$BUILD/$file" ] || { echo "missing: $BUILD/$file (cmake --build --preset release --target qn_drivecheck drive_data)" >&2; exit 1; }
done
OUT="$BUILD/drive_check"
rm -rf "$OUT"
mkdir -p "$OUT"

source scripts/virtual_display.sh
start_virtual_display "$OUT" "drive check"
trap 'kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true' EXIT

# The save area, and every cache and setting a library keeps (the GL driver finds its shader cache
# through XDG_CACHE_HOME, else the user's home whatever HOME says), go to the output folder, not
# the user's home. In the sanitizer build, leaks of the system's libraries are not ours to report
# (scripts/sdl_x11.lsan). On a heavily loaded machine the display has once refused the
# runner's connection; that run is tried once more, as it shows nothing about the game.
for attempt in 1 2; do
    status=0
    HOME="$OUT" XDG_DATA_HOME="$OUT" XDG_CONFIG_HOME="$OUT/config" XDG_CACHE_HOME="$OUT/cache" \
        XDG_STATE_HOME="$OUT/state" LSAN_OPTIONS="suppressions=$PWD/scripts/sdl_x11.lsan:print_suppressions=0" timeout 300 "$BUILD/qn_drivecheck" "$OUT" -game "$BUILD/drive.win" -noaudio \
        >"$OUT/drive.log" 2>&1 || status=$?
    if [ "$status" != 0 ] && [ "$attempt" = 1 ] && grep -q "no window could be opened" "$OUT/drive.log"; then
        grep "no window could be opened" "$OUT/drive.log" >&2
        echo "drive check: the runner found no display; trying once more" >&2
        continue
    fi
    break
done
if [ "$status" != 0 ]; then
    tail -n 30 "$OUT/drive.log" >&2
    echo "drive check: the runner ended with $status" >&2
    exit 1
fi
python3 scripts/drive_check.py "$OUT"
