#!/usr/bin/env bash
# Whole processes of the runner beside LÖVE's, on one virtual display (Xvfb; GL on llvmpipe), both
# pinned to the same cores:
#   - start-up to the first presented frame, then exit: the delivery game (game.win with its code,
#     bench_delivery_start), the demo's data file and an empty game against LÖVE's empty game
#     (bench/love "first"); wall seconds and peak RSS (/usr/bin/time), the median and range of
#     QN_BENCH_RUNS runs taken in turn, the side that starts a round moving round (goal: no slower,
#     and no more memory than LÖVE's plus the data file's size);
#   - an idle game at 60 fps: process CPU, in percent of one core, over QN_IDLE_SECONDS after two
#     seconds' start, of a still 960 x 540 menu and of the delivery game's title screen, against
#     LÖVE's empty game paced at 60 fps in a 960 x 540 window (goal: no more);
#   - the delivery game's menu at 60 fps beside LÖVE drawing the same menu (bench/love "menu": the
#     logo scaled by the same law, the same texts), process CPU in rounds that alternate which side
#     runs first, QN_IDLE_ROUNDS (3) of them (goal: no more than LÖVE's).
# LÖVE is only run (bench/love/main.lua is ours). Needs the Debian packages xvfb and love, and a
# release build with benchmarks (bench_window_frame, bench_delivery_start, quennet and its game.win).
#
# Usage: bench/love_start_idle.sh [build folder]     QN_BENCH_CPUS=10-11, QN_BENCH_RUNS=9 (defaults);
#        QN_START_ONLY=1 measures the start-up alone; QN_DELIVERY_OTHER=FOLDER starts the delivery
#        game of another build folder too (its bench_delivery_start with its game.win), in the same
#        rounds, so that two builds are compared under one load.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
QN_BENCH_CPUS=${QN_BENCH_CPUS:-10-11}
source bench/love_display.sh
RUNS=${QN_BENCH_RUNS:-9}
IDLE_SECONDS=${QN_IDLE_SECONDS:-5}
games=$(mktemp -d /tmp/qn-bench-start-XXXXXX)
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$games"' EXIT
"$BENCH" --write-games "$games"
# What the games and LÖVE write stays in the temporary folder.
export HOME="$games/home" XDG_CONFIG_HOME="$games/home/.config" XDG_DATA_HOME="$games/home/.local/share"
export XDG_CACHE_HOME="$games/home/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
# The runner's benchmark program would otherwise make a home of its own for each run, so that
# every start of ours compiled its shaders again (the driver's cache lives in the home) while
# LÖVE's starts after the first read them from its cache: both keep this one home.
export QN_TEST_HOME="$games"

# "<wall seconds> <peak RSS kB>" of one run of the command.
timed() { /usr/bin/time -f '%e %M' -o "$games/time" taskset -c "$CPUS" "$@" >/dev/null 2>&1 || true; cat "$games/time"; }
# "<median> (<least>-<most>)" of numbers one a line.
spread() { sort -n | awk '{v[NR] = $1} END {printf "%s (%s-%s)\n", v[int((NR + 1) / 2)], v[1], v[NR]}'; }

# Each round runs every side once, so a change in the machine's load reaches all of them alike.
start_up() {
    local -a names=(delivery demo empty love)
    local -a commands=("$BUILD/bench_delivery_start --frame-child $BUILD/game.win"
                       "$BENCH --frame-child $BUILD/demo.win first -1" "$BENCH --frame-child $games/empty.win first -1"
                       "love bench/love first")
    if [ -n "${QN_DELIVERY_OTHER:-}" ]; then
        names+=("delivery, $QN_DELIVERY_OTHER")
        commands+=("$QN_DELIVERY_OTHER/bench_delivery_start --frame-child $QN_DELIVERY_OTHER/game.win")
    fi
    local run i k count=${#names[@]}
    for run in $(seq "$RUNS"); do
        for k in $(seq 0 $((count - 1))); do
            i=$(( (k + run) % count ))
            # shellcheck disable=SC2086
            echo "${names[$i]// /_} $(timed ${commands[$i]})"
        done
    done >"$games/starts"
    printf '%-40s %-22s %s\n' "start-up to the first frame" "wall s (range)" "peak RSS MB (range)"
    for name in "${names[@]}"; do
        local wall rss
        wall=$(awk -v n="${name// /_}" '$1 == n {print $2}' "$games/starts" | spread)
        rss=$(awk -v n="${name// /_}" '$1 == n {printf "%.1f\n", $3 / 1024}' "$games/starts" | spread)
        printf '%-40s %-22s %s\n' "$name" "$wall" "$rss"
    done
    printf '%-40s %-22s %.3f\n' "game.win's size (MB)" "" "$(echo "$(stat -c %s "$BUILD/game.win") / 1048576" | bc -l)"
    printf '%-40s %-22s %.3f\n' "demo.win's size (MB)" "" "$(echo "$(stat -c %s "$BUILD/demo.win") / 1048576" | bc -l)"
}

# "<tid> <name> <user + system ticks>" of every thread of process $1.
thread_ticks() {
    local task
    for task in "/proc/$1/task/"*; do
        # The name sits in parentheses and may hold spaces; the counters follow it.
        awk -v tid="${task##*/}" '{name = $0; sub(/^[0-9]+ \(/, "", name); sub(/\) [A-Z] .*$/, "", name); gsub(/ /, "_", name);
              rest = $0; sub(/^.*\) /, "", rest); split(rest, f, " "); print tid, name, f[12] + f[13]}' "$task/stat" 2>/dev/null
    done
}

# Process CPU of a command left running, in percent of one core. With IDLE_SPLIT set, the share
# of the main thread (the game's), of the renderer's threads (llvmpipe's) and of the rest follow
# in parentheses: which side a change moved is then read off the same run.
idle_cpu() {
    taskset -c "$CPUS" "$@" >/dev/null 2>&1 &
    local pid=$! ticks=$(getconf CLK_TCK)
    sleep 2
    local t0 t1
    t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    [ -n "${IDLE_SPLIT:-}" ] && thread_ticks "$pid" >"$games/threads0"
    sleep "$IDLE_SECONDS"
    t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    [ -n "${IDLE_SPLIT:-}" ] && thread_ticks "$pid" >"$games/threads1"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    local total=$(( (t1 - t0) * 100 / (IDLE_SECONDS * ticks) ))
    if [ -z "${IDLE_SPLIT:-}" ]; then
        echo "$total"
        return
    fi
    # Threads that ended between the samples are left out of the split, not of the total.
    local split
    split=$(LC_ALL=C join <(LC_ALL=C sort "$games/threads0") <(LC_ALL=C sort "$games/threads1") |
        awk -v main="$pid" -v scale="$(( IDLE_SECONDS * ticks ))" '
            {d = $5 - $3; if ($1 == main) g += d; else if ($2 ~ /^llvmpipe/) r += d; else o += d}
            END {printf "game %d, renderer %d, other %d", g * 100 / scale, r * 100 / scale, o * 100 / scale}')
    echo "$total ($split)"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start_up
if [ -n "${QN_START_ONLY:-}" ]; then
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi
printf '%-40s %10s\n' "idle at 60 fps, 960 x 540" "CPU %"
printf '%-40s %10s\n' "runner, a still menu" "$(idle_cpu "$BENCH" --frame-child "$games/idle.win" idle -1)"
printf '%-40s %10s\n' "LÖVE, its empty game" "$(idle_cpu love bench/love idle)"
# The logo's art as the build draws it; LÖVE runs from here, the runner from the build folder.
logo="$BUILD/gameart/sprBurgerLogo.png"
for round in $(seq "${QN_IDLE_ROUNDS:-3}"); do
    if ((round % 2)); then
        ours=$(cd "$BUILD" && IDLE_SPLIT=1 idle_cpu ./quennet -game game.win)
        love=$(IDLE_SPLIT=1 idle_cpu love bench/love menu "$logo")
    else
        love=$(IDLE_SPLIT=1 idle_cpu love bench/love menu "$logo")
        ours=$(cd "$BUILD" && IDLE_SPLIT=1 idle_cpu ./quennet -game game.win)
    fi
    printf '%-40s %10s\n' "runner, the delivery menu ($round)" "$ours"
    printf '%-40s %10s\n' "LÖVE, the same menu ($round)" "$love"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
