#!/usr/bin/env bash
# What the installed kit tells a game author when the game is built, from the build folder as it
# stands (nothing is built but one small game):
#   1. the kit is installed into a temporary prefix;
#   2. examples/hello, whose code calls built-ins only through the kit's generated header, is built
#      against it with CMake (its build checks that the manifest and the program's functions bind
#      each other) and started headless;
#   3. compiled alone with the kit's pkg-config flags, a call of a misspelt built-in, a call with a
#      wrong count of arguments and a write of a read-only variable each fail to compile, with the
#      compiler naming what is wrong;
#   4. an event function no manifest line binds, and then a manifest line whose function the code
#      lacks, each fail the game's build with the writer's message; put right, it builds again.
# HOME and the XDG folders point into the temporary folder, removed after.
#
# Usage: scripts/kit_check.sh BUILD_FOLDER
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_FOLDER" >&2; exit 2; }
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "kit check: $*" >&2; exit 1; }
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME"

# Runs the command with its output in $work/LOG.log; prints the log's end when it fails.
logged() {
    local log="$work/$1.log"
    shift
    "$@" >"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
}

prefix="$work/kit"
logged install cmake --install "$BUILD" --prefix "$prefix" || fail "the kit did not install"
[ -f "$prefix/include/quennet/runner/runtime/kit/Script_Kit_Builtins.h" ] || fail "the kit has no built-in calls header"

game="$work/hello"
cp -r "$SOURCE/examples/hello" "$game"
if grep -nE 'QN_BUILTIN|qn::Call\(' "$game"/*.cpp; then fail "examples/hello calls built-ins other than through the header"; fi
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
logged configure cmake -S "$game" -B "$game/build" -DCMAKE_PREFIX_PATH="$prefix" "${launcher[@]}" ||
    fail "examples/hello did not configure"
logged build cmake --build "$game/build" || fail "examples/hello did not build"
logged run "$game/build/hello" -game "$game/build/hello.win" -headless -noaudio || fail "examples/hello did not start"
if grep -n '^Link:' "$work/run.log"; then fail "examples/hello linked a name the runner lacks"; fi

# A file of game code, compiled alone: it must fail, and the compiler's messages must hold each text.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a cflags <<<"$(pkg-config --cflags quennet)"
refused() {
    local what=$1 body=$2
    shift 2
    printf '#include "runner/runtime/kit/Script_Kit_Builtins.h"\nQN_EVENT_FUNCTION(obj_x_Step_0) {\n    qn::Frame frame(__func__, self);\n    %s\n}\n' \
        "$body" >"$work/refused.cpp"
    # The C locale, so that the compiler quotes with plain quotes.
    if LC_ALL=C c++ "${cflags[@]}" -fsyntax-only "$work/refused.cpp" >"$work/refused.log" 2>&1; then
        fail "$what compiled"
    fi
    for text in "$@"; do
        grep -qF -- "$text" "$work/refused.log" || { cat "$work/refused.log" >&2; fail "$what: the compiler did not say \"$text\""; }
    done
}
refused "a misspelt built-in" 'qn::fn::draw_rectangel(self, other, 0, 0, 8, 8, false);' \
    "'draw_rectangel' is not a member of 'qn::fn'" "did you mean 'draw_rectangle'"
refused "a call with an argument too few" 'qn::fn::draw_rectangle(self, other, 0, 0, 8, 8);' \
    "no matching function for call to 'draw_rectangle(" "candidate expects 7 arguments, 6 provided"
refused "a write of a read-only variable" 'qn::set::fps(self, 30);' "'fps' is not a member of 'qn::set'"

# The game's build holds its manifest and its functions together.
cp "$game/obj_basket.cpp" "$work/obj_basket.cpp.kept"
cp "$game/hello.manifest" "$work/hello.manifest.kept"
printf '\nQN_EVENT_FUNCTION(obj_coin_Destroy_0) { qn::Frame frame(__func__, self); }\n' >>"$game/obj_basket.cpp"
if cmake --build "$game/build" >"$work/unbound.log" 2>&1; then fail "an event function no line binds was built"; fi
grep -qF 'qnl_Object_obj_coin_Destroy_0 is defined, but no line of the manifest binds it' "$work/unbound.log" &&
    grep -qF 'add the line "event obj_coin destroy 0 qnl_Object_obj_coin_Destroy_0"' "$work/unbound.log" ||
    { tail -n 30 "$work/unbound.log" >&2; fail "the unbound event function was not named with its line"; }
cp "$work/obj_basket.cpp.kept" "$game/obj_basket.cpp"
echo 'event obj_coin destroy 0 qnl_Object_obj_coin_Destroy_0' >>"$game/hello.manifest"
if cmake --build "$game/build" >"$work/missing.log" 2>&1; then fail "a line naming no function was built"; fi
grep -qF 'qnl_Object_obj_coin_Destroy_0 is named by the manifest, but the program defines no function of that name' \
    "$work/missing.log" || { tail -n 30 "$work/missing.log" >&2; fail "the line naming no function was not named"; }
cp "$work/hello.manifest.kept" "$game/hello.manifest"
logged rebuilt cmake --build "$game/build" || fail "examples/hello put right did not build again"
echo "kit check: passed"
