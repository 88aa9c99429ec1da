#!/usr/bin/env bash
# A new game author's path as the README and the author guide give it, from a fresh clone:
#   1. the tree as it stands (its tracked files with their edits, nothing else: no build folder) is
#      copied into a temporary folder;
#   2. there the README's set-up command, scripts/play.sh, builds the game and the kit and starts the
#      game (with -headless, so that it stops at its first room instead of playing on);
#   3. the guide's commands run as they stand: the sh block after the "example's commands" marker in
#      docs/AUTHORING.md installs the kit, copies examples/hello out and builds and plays it against
#      the kit, and the block after the "without CMake" marker builds it once more through the kit's
#      pkg-config file and plays it again.
# Each game must end by itself with status 0 and print its score line.
#
# HOME and the XDG folders point into the temporary folder, so the kit, the game's copies and their
# save area land there and are removed after. The compiler cache stays the user's, so the clone's
# build reuses what the tree's own builds compiled (scripts/ccache-env.sh).
#
# Usage: scripts/example_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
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

clone="$work/quennet"
mkdir -p "$clone" "$work/home"
if git -C "$SOURCE" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$SOURCE" ls-files -z | tar -C "$SOURCE" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$clone" -xf -
else
    tar -C "$SOURCE" --exclude=./build -cf - . | tar -C "$clone" -xf -
fi

# The cache is found before HOME moves; the build takes two jobs unless the caller says otherwise.
# The clone's paths are hashed relative to the clone (scripts/ccache-env.sh sets that up again in
# play.sh), not to the tree a caller's build left in CCACHE_BASEDIR, or nothing would hit.
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
fi
unset CCACHE_BASEDIR
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"

# Runs the commands in the clone, their output kept in $work/LOG.log.
run() {
    local log="$work/$1.log" what=$2 commands=$3 status=0
    (cd "$clone" && timeout 1200 bash -euo pipefail -c "$commands") >"$log" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        tail -n 40 "$log" >&2
        fail "$what ended with $status"
    fi
}
run play "scripts/play.sh" "scripts/play.sh -headless"
for guide in with_cmake without_cmake; do
    run "$guide" "the guide's commands ($guide)" "${!guide}"
    grep -q '^hello: score [0-9]' "$work/$guide.log" || {
        tail -n 40 "$work/$guide.log" >&2
        fail "the game built $guide ended without its score line"
    }
    grep '^hello: score' "$work/$guide.log"
done
