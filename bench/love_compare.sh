#!/usr/bin/env bash
# The runner's frame beside LÖVE's, side by side in one run on one virtual display (Xvfb; GL on
# llvmpipe), both pinned to the same cores:
#   - the empty 1280 x 720 frame of a writer-made game against LÖVE's empty frame (goal: no slower);
#   - the largest count of 32 x 32 sprites at 60 fps against LÖVE's draw loop (goal: at least 1.5
#     times LÖVE's count);
#   - a frame of 10,000 glyphs (100 lines of 100 characters, DejaVu Sans at 16 pixels) with
#     draw_text against love.graphics.print.
# LÖVE is only run (bench/love/main.lua is ours). Needs the Debian packages xvfb and love, and a
# release build with benchmarks (build/release/bench_window_frame).
#
# Usage: bench/love_compare.sh [build folder]      QN_BENCH_CPUS=4-7 (default) picks the cores.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
source bench/love_display.sh

run_love() { taskset -c "$CPUS" love bench/love "$1" 2>/dev/null | tail -1; }

ours_empty=$(taskset -c "$CPUS" "$BENCH" --benchmark_filter=EmptyFrame 2>/dev/null)
love_empty=$(run_love empty)
ours_sprites=$(taskset -c "$CPUS" "$BENCH" --benchmark_filter=SpritesAt60fps 2>/dev/null)
love_sprites=$(run_love search)
ours_text=$(taskset -c "$CPUS" "$BENCH" --benchmark_filter=Text10000Glyphs 2>/dev/null)
love_text=$(run_love text)

printf '%-36s %12s %12s\n' "" "runner" "LÖVE"
printf '%-36s %12s %12s\n' "empty 1280x720 frame, ms (wall)" \
    "$(echo "$ours_empty" | counter frame_ms)" "$(echo "$love_empty" | awk '{print $2}')"
printf '%-36s %12s %12s\n' "empty frame, ms of process CPU" \
    "$(echo "$ours_empty" | counter cpu_ms)" "$(echo "$love_empty" | awk '{print $4}')"
printf '%-36s %12s %12s\n' "32x32 sprites at 60 fps" \
    "$(echo "$ours_sprites" | counter sprites_at_60fps)" "$(echo "$love_sprites" | awk '{print $2}')"
printf '%-36s %12s %12s\n' "10,000 glyphs frame, ms (wall)" \
    "$(echo "$ours_text" | counter frame_ms)" "$(echo "$love_text" | awk '{print $2}')"
printf '%-36s %12s %12s\n' "10,000 glyphs, ms of process CPU" \
    "$(echo "$ours_text" | counter cpu_ms)" "$(echo "$love_text" | awk '{print $4}')"
