# Sourced by the LÖVE comparisons (bench/love_*.sh) after they set BUILD and before they measure:
# checks the tools and the benchmark binary, starts a private Xvfb display (stopped on exit) and
# points SDL and LÖVE at it. Sets CPUS, BENCH and DISPLAY; defines counter.
CPUS=${QN_BENCH_CPUS:-4-7}
BENCH="$BUILD/bench_window_frame"
for tool in Xvfb love taskset; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install xvfb love)" >&2; exit 1; }
done
[ -x "$BENCH" ] || { echo "missing: $BENCH (cmake --build --preset release --target bench_window_frame)" >&2; exit 1; }

# A display number nobody holds.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
unset SDL_VIDEODRIVER

# The runner's benchmarks report in JSON (--benchmark_format=json), whose counters are exact where
# the console rounds them ("4k"). The value of counter $1, with $2 decimals (3 by default).
counter() { grep -o "\"$1\": [-0-9.e+]*" | head -1 | awk -v d="${2:-3}" '{printf "%.*f\n", d, $2}'; }
