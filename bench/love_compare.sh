#!/usr/bin/env bash
# The runner's frame beside LÖVE's, side by side in one run on one virtual display (Xvfb; GL on
# llvmpipe), both pinned to the same cores:
#   - the empty 1280 x 720 frame of a writer-made game against LÖVE's empty frame (goal: no slower);
#   - the largest count of 32 x 32 sprites at 60 fps against LÖVE's draw loop (goal: at least 1.5
#     times LÖVE's count);
#   - a frame of 4,000 of those sprites, the same work at a count fixed on both sides: each step of
#     the search decides on one or two windows of frames, so a passing load can still move its
#     answer a whole step;
#   - the same two with every sprite moving each frame, so that neither side can show a frame alike
#     to the one before: beside the count, the game thread's CPU time per drawn sprite (LÖVE's
#     main thread's; goal: at most 1/1.5 of LÖVE's, and a count no lower than LÖVE's);
#   - a frame of 10,000 glyphs (100 lines of 100 characters, DejaVu Sans at 16 pixels) with
#     draw_text against love.graphics.print, nearest-sampled and filtered linearly.
# LÖVE is only run (bench/love/main.lua is ours). Needs the Debian packages xvfb and love, and a
# release build with benchmarks (build/release/bench_window_frame).
#
# Usage: bench/love_compare.sh [build folder]      QN_BENCH_CPUS=4-7 (default) picks the cores;
#        QN_BENCH_ROUNDS=3 measures both sides three times over (default once).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
source bench/love_display.sh

run_love() { taskset -c "$CPUS" love bench/love "$1" 2>/dev/null | tail -1; }
run_ours() { taskset -c "$CPUS" "$BENCH" --benchmark_filter="$1" --benchmark_format=json 2>/dev/null; }

# The machine may be shared: each round measures both sides again, and the load is shown with them.
# Which side goes first alternates from round to round, so that a host whose speed drifts does not
# always slow the same side. both NAME FILTER MODE sets ours_NAME and love_NAME.
both() {
    local ours love
    if ((round % 2)); then
        ours=$(run_ours "$2")
        love=$(run_love "$3")
    else
        love=$(run_love "$3")
        ours=$(run_ours "$2")
    fi
    printf -v "ours_$1" '%s' "$ours"
    printf -v "love_$1" '%s' "$love"
}
for round in $(seq "${QN_BENCH_ROUNDS:-1}"); do
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    both empty EmptyFrame empty
    both sprites '^BM_SpritesAt60fps/' search
    both fixed '^BM_Sprites4000Frame/' sprites
    both moving MovingSpritesAt60fps moving_search
    both movingFixed MovingSprites4000Frame moving_sprites
    both text 'Text10000Glyphs/' text
    both textLinear Text10000GlyphsLinear text_linear

    printf '%-36s %12s %12s   round %s, load before: %s\n' "" "runner" "LÖVE" "$round" "$load"
    printf '%-36s %12s %12s\n' "empty 1280x720 frame, ms (wall)" \
        "$(echo "$ours_empty" | counter frame_ms)" "$(echo "$love_empty" | awk '{print $2}')"
    printf '%-36s %12s %12s\n' "empty frame, ms of process CPU" \
        "$(echo "$ours_empty" | counter cpu_ms)" "$(echo "$love_empty" | awk '{print $4}')"
    printf '%-36s %12s %12s\n' "32x32 sprites at 60 fps" \
        "$(echo "$ours_sprites" | counter sprites_at_60fps 0)" "$(echo "$love_sprites" | awk '{print $2}')"
    printf '%-36s %12s %12s\n' "4,000 sprites frame, ms (wall)" \
        "$(echo "$ours_fixed" | counter frame_ms)" "$(echo "$love_fixed" | awk '{print $2}')"
    printf '%-36s %12s %12s\n' "4,000 sprites, ms of process CPU" \
        "$(echo "$ours_fixed" | counter cpu_ms)" "$(echo "$love_fixed" | awk '{print $4}')"
    printf '%-36s %12s %12s\n' "moving 32x32 sprites at 60 fps" \
        "$(echo "$ours_moving" | counter sprites_at_60fps 0)" "$(echo "$love_moving" | awk '{print $2}')"
    printf '%-36s %12s %12s\n' "  game thread us per sprite there" \
        "$(echo "$ours_moving" | counter game_cpu_us_per_sprite)" \
        "$(echo "$love_moving" | awk '{if ($2 > 0) printf "%.3f\n", $4 * 1000 / $2}')"
    printf '%-36s %12s %12s\n' "4,000 moving sprites, ms (wall)" \
        "$(echo "$ours_movingFixed" | counter frame_ms)" "$(echo "$love_movingFixed" | awk '{print $2}')"
    printf '%-36s %12s %12s\n' "4,000 moving, ms of process CPU" \
        "$(echo "$ours_movingFixed" | counter cpu_ms)" "$(echo "$love_movingFixed" | awk '{print $4}')"
    printf '%-36s %12s %12s\n' "4,000 moving, ms of game thread CPU" \
        "$(echo "$ours_movingFixed" | counter game_cpu_ms)" "$(echo "$love_movingFixed" | awk '{print $6}')"
    printf '%-36s %12s %12s\n' "10,000 glyphs frame, ms (wall)" \
        "$(echo "$ours_text" | counter frame_ms)" "$(echo "$love_text" | awk '{print $2}')"
    printf '%-36s %12s %12s\n' "10,000 glyphs, ms of process CPU" \
        "$(echo "$ours_text" | counter cpu_ms)" "$(echo "$love_text" | awk '{print $4}')"
    printf '%-36s %12s %12s\n' "10,000 linear glyphs, ms (wall)" \
        "$(echo "$ours_textLinear" | counter frame_ms)" "$(echo "$love_textLinear" | awk '{print $2}')"
    printf '%-36s %12s %12s\n' "10,000 linear glyphs, ms of CPU" \
        "$(echo "$ours_textLinear" | counter cpu_ms)" "$(echo "$love_textLinear" | awk '{print $4}')"
done
