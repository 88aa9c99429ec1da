#!/usr/bin/env bash
# 100,000 live particles, the runner's beside LÖVE's ParticleSystem, side by side in one run on
# one virtual display (Xvfb; GL on llvmpipe), both pinned to the same cores: whole frames of a
# writer-made game whose particle system streams small fading disks over a 1280 x 720 view
# (bench_window_frame, BM_Particles100k) against LÖVE's ParticleSystem of the same count, image
# size and colours (bench/love/main.lua, mode "particles"). Reports wall and process CPU time per
# frame and the live count each held. LÖVE is only run. Needs the Debian packages xvfb and love,
# and a release build with benchmarks (build/release/bench_window_frame).
#
# Usage: bench/love_particles.sh [build folder]      QN_BENCH_CPUS=4-7 (default) picks the cores.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
source bench/love_display.sh

ours=$(taskset -c "$CPUS" "$BENCH" --benchmark_filter=Particles100k --benchmark_format=json 2>/dev/null)
love=$(taskset -c "$CPUS" love bench/love particles 2>/dev/null | tail -1)

printf '%-40s %12s %12s\n' "" "runner" "LÖVE"
printf '%-40s %12s %12s\n' "100,000 particles frame, ms (wall)" \
    "$(echo "$ours" | counter frame_ms)" "$(echo "$love" | awk '{print $2}')"
printf '%-40s %12s %12s\n' "100,000 particles, ms of process CPU" \
    "$(echo "$ours" | counter cpu_ms)" "$(echo "$love" | awk '{print $4}')"
printf '%-40s %12s %12s\n' "live particles when measured" \
    "$(echo "$ours" | counter particles 0)" "$(echo "$love" | awk '{print $6}')"
