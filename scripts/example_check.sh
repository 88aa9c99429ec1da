#!/usr/bin/env bash
# A new game author's path as the README and the author guide give it, over the release build
# under test, so that nothing of the runner is built a second time:
#   1. the README's set-up command, scripts/play.sh, runs in the tree (with -headless, so that the
#      game stops at its first room instead of playing on); with the build already made it only
#      configures, finds the game and the kit built and starts the game;
#   2. the guide's commands run as they stand, in a folder laid out like the engine's tree
#      (build/release is the build under test, examples the tree's): the sh block after the
#      "example's commands" marker in docs/AUTHORING.md installs the kit, copies examples/hello out
#      and builds and plays it against the kit, and the block after the "without CMake" marker
#      builds it once more through the kit's pkg-config file and plays it again.
# Each game must end by itself with status 0 and print its score line. A game or check of the kit
# added later builds against the same installed kit ($kit), so it costs its own compile and link.
#
# The tree's tracked files building on their own is the release preset's own build when CI runs
# from a fresh clone. A build folder other than the tree's build/release (where play.sh builds) is
# checked by the guide's commands alone.
#
# HOME and the XDG folders point into a temporary folder, so the kit, the game's copies and their
# save area land there and are removed after.
#
# Usage: scripts/example_check.sh [build folder]   (default build/release, built whole)
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$(pwd -P)
BUILD=$(cd "${1:-build/release}" && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "example check: $*" >&2; exit 1; }

# The README's set-up command, which this check runs as the README gives it.
grep -qx '    scripts/play.sh' README.md || fail "README.md no longer gives 'scripts/play.sh' as its set-up command"

block() {
    awk -v marker="$1" 'index($0, marker) == 1 { marked = 1; next }
                         marked && /^```sh/ { inside = 1; next }
                         inside && /^```/ { exit }
                         inside { print }' docs/AUTHORING.md
}
with_cmake=$(block "<!-- the example's commands:")
without_cmake=$(block "<!-- the example's commands without CMake:")
[ -n "$with_cmake" ] || fail "docs/AUTHORING.md has no example commands block"
[ -n "$without_cmake" ] || fail "docs/AUTHORING.md has no example commands block without CMake"

engine="$work/engine"
kit="$work/home/quennet-kit"
mkdir -p "$engine/build" "$work/home"
ln -s "$BUILD" "$engine/build/release"
ln -s "$SOURCE/examples" "$engine/examples"

# The compiler cache is found before HOME moves.
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
fi
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"

# Runs the commands in the folder, their output kept in $work/LOG.log.
run() {
    local log="$work/$1.log" what=$2 folder=$3 commands=$4 status=0
    (cd "$folder" && timeout 600 bash -euo pipefail -c "$commands") >"$log" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        tail -n 40 "$log" >&2
        fail "$what ended with $status"
    fi
}
if [ "$BUILD" = "$SOURCE/build/release" ]; then
    run play "scripts/play.sh" "$SOURCE" "scripts/play.sh -headless"
else
    echo "example check: $BUILD is not the tree's build/release, where scripts/play.sh builds: the guide's commands only"
fi
for guide in with_cmake without_cmake; do
    run "$guide" "the guide's commands ($guide)" "$engine" "${!guide}"
    grep -q '^hello: score [0-9]' "$work/$guide.log" || {
        tail -n 40 "$work/$guide.log" >&2
        fail "the game built $guide ended without its score line"
    }
    grep '^hello: score' "$work/$guide.log"
done
[ -f "$kit/lib/pkgconfig/quennet.pc" ] || fail "the guide's install left no kit in $kit"
