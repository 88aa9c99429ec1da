#!/usr/bin/env bash
# The author guide's example game, built outside the engine's tree by exactly the commands the
# guide gives (the sh block after the "example's commands" marker in docs/AUTHORING.md): the kit is
# installed from the build under test, examples/hello is copied out and built against it, and the
# game is played to its end. It must end by itself with status 0 and print its score line.
#
# The commands run as they stand, in a folder laid out like the engine's tree (build/release is
# the build under test, examples the tree's), with HOME and the XDG folders pointing into a
# temporary folder, so the kit, the game's copy and its save area land there and are removed after.
#
# Usage: scripts/example_check.sh [build folder]   (default build/release, built whole)
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE=$PWD
BUILD=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commands=$(awk '/^<!-- the example.s commands/ { marked = 1; next }
                marked && /^```sh/ { inside = 1; next }
                inside && /^```/ { exit }
                inside { print }' docs/AUTHORING.md)
if [ -z "$commands" ]; then
    echo "example check: docs/AUTHORING.md has no example commands block" >&2
    exit 1
fi

mkdir -p "$work/engine/build" "$work/home"
ln -s "$BUILD" "$work/engine/build/release"
ln -s "$SOURCE/examples" "$work/engine/examples"
cd "$work/engine"
status=0
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state" \
    timeout 600 bash -euo pipefail -c "$commands" >"$work/log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
    tail -n 40 "$work/log" >&2
    echo "example check: the guide's commands ended with $status" >&2
    exit 1
fi
if ! grep -q '^hello: score [0-9]' "$work/log"; then
    tail -n 40 "$work/log" >&2
    echo "example check: the game ended without its score line" >&2
    exit 1
fi
grep '^hello: score' "$work/log"
