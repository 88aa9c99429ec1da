#!/usr/bin/env bash
# What the installed kit gives and tells a game author, from the build folder as it stands (nothing
# of the runner is built, only the example games):
#   1. the kit is installed where the author guide puts it (~/quennet-kit, in a temporary home);
#   2. each example game the kit installs (share/doc/quennet/examples: hello and breakout, whose
#      code calls built-ins only through the generated header) is copied out and built against it
#      with CMake, as a Release build (its build checks that the manifest and the program's
#      functions bind each other), and its own tests play it in the test mode;
#   3. breakout is built again through the kit's pkg-config file by the guide's block for a plain
#      build with an asset header, as it stands in docs/AUTHORING.md, which plays it in the test
#      mode (hello's plain build is the guide's block that example_check.sh runs). Every run must
#      end with the example's own lines and status 0; breakout's two runs, of two builds, must
#      print the same, and a third run in the save area of the second must start from the score
#      it kept;
#   4. compiled alone with the kit's pkg-config flags, a call of a misspelt built-in, a call with a
#      wrong count of arguments, a write of a read-only variable and a script function that can end
#      without its return each fail to compile, with the compiler naming what is wrong at its line
#      (the first three in one compile, the last alone);
#   5. in hello's CMake build, an event function no manifest line binds and then a manifest line
#      whose function the code lacks each fail the game's build with the writer's message, and a
#      global script without its return fails to compile; put right, it builds again.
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
# The examples' builds share the compiler cache between runs: their paths are hashed from the
# temporary folder on, whatever its name. They link with lld where the tree does.
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}" CCACHE_BASEDIR="$work" CCACHE_NOHASHDIR=1
fi
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"
# The games draw off-screen whether or not the caller has a display.
export SDL_VIDEODRIVER=dummy
mkdir -p "$HOME"

# Runs the command with its output in $work/LOG.log; prints the log's end when it fails.
logged() {
    local log="$work/$1.log"
    shift
    "$@" >"$log" 2>&1 || { tail -n 30 "$log" >&2; return 1; }
}

prefix="$HOME/quennet-kit"
examples="$prefix/share/doc/quennet/examples"
logged install cmake --install "$BUILD" --prefix "$prefix" || fail "the kit did not install"
[ -f "$prefix/include/quennet/runner/runtime/kit/Script_Kit_Builtins.h" ] || fail "the kit has no built-in calls header"
for example in hello breakout; do
    [ -f "$examples/$example/CMakeLists.txt" ] || fail "the kit has no example $example"
    if grep -nE 'QN_BUILTIN|qn::Call\(' "$examples/$example"/*.cpp; then
        fail "the example $example calls built-ins other than through the header"
    fi
done

# The examples' CMake builds, each with the tests its CMakeLists.txt gives.
launcher=()
if command -v ccache >/dev/null; then launcher+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if command -v ld.lld >/dev/null; then launcher+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld); fi
for example in hello breakout; do
    cp -r "$examples/$example" "$work/$example"
    logged "$example-configure" cmake -S "$work/$example" -B "$work/$example/build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" || fail "the example $example did not configure"
    logged "$example-build" cmake --build "$work/$example/build" || fail "the example $example did not build"
    logged "$example-tests" ctest --test-dir "$work/$example/build" --output-on-failure ||
        fail "the example $example failed its own tests"
done

# Plays a game in the test mode: NAME PROGRAM DATA_FILE FRAMES SCRIPT SAVE_AREA; its output is
# kept in $work/NAME.out, and it must end with status 0 and the runner's end line.
play() {
    local name=$1 program=$2 data=$3 frames=$4 script=$5 save=$6 status=0
    XDG_DATA_HOME="$save" "$program" -game "$data" -frames "$frames" -noaudio -input "$script" \
        >"$work/$name.out" 2>"$work/$name.err" || status=$?
    if [ "$status" != 0 ] || [ "$(tail -n 1 "$work/$name.out")" != "###game_end###0" ] || [ -s "$work/$name.err" ]; then
        cat "$work/$name.out" "$work/$name.err" >&2
        fail "$name ended with status $status"
    fi
}
# The lines a game printed for itself: the runner's own first and last lines left out.
said() { grep -v -e '^Window: ' -e '^###game_end###' "$work/$1.out"; }

# breakout through pkg-config: the guide's block as it stands, in the home the kit is installed in.
breakout_block=$(awk 'index($0, "<!-- the plain build with an asset header:") == 1 { marked = 1; next }
                      marked && /^```sh/ { inside = 1; next }
                      inside && /^```/ { exit }
                      inside { print }' "$SOURCE/docs/AUTHORING.md")
[ -n "$breakout_block" ] || fail "docs/AUTHORING.md has no block for a plain build with an asset header"
(cd "$HOME" && bash -euo pipefail -c "$breakout_block") >"$work/breakout-guide.log" 2>&1 ||
    { tail -n 30 "$work/breakout-guide.log" >&2; fail "the guide's plain build of breakout failed"; }
# The guide's block played its build in the player's own save area; the CMake build plays in a
# fresh one, and the same again in the guide's save area must start from the best score it kept.
plain="$HOME/breakout/plain"
[ -x "$plain/breakout" ] || fail "the guide's plain build of breakout left no program in $plain"
breakout="$work/breakout"
play breakout-cmake "$breakout/build/breakout" "$breakout/build/breakout.win" 1300 "$breakout/play.txt" "$work/save-breakout"
grep -v -e '^Window: ' -e '^Could not initialize audio' "$work/breakout-guide.log" >"$work/breakout-guide.out"
said breakout-cmake >"$work/breakout-cmake.said"
grep -v -e '^###game_end###' "$work/breakout-guide.out" | diff - "$work/breakout-cmake.said" >&2 ||
    fail "breakout's two runs, of its CMake and its plain build, printed differently"
# The run's story: three balls lost, the game over with a score, and a new game that knows it.
score=$(sed -n 's/^breakout: game over, score \([1-9][0-9]*\), best \1$/\1/p' "$work/breakout-cmake.said")
expected="breakout: new game, best 0
breakout: ball lost, lives 2
breakout: ball lost, lives 1
breakout: ball lost, lives 0
breakout: game over, score $score, best $score
breakout: new game, best $score"
[ -n "$score" ] && [ "$(head -n 6 "$work/breakout-cmake.said")" = "$expected" ] ||
    { cat "$work/breakout-cmake.said" >&2; fail "breakout's run did not go as its script plays it"; }
play breakout-again "$plain/breakout" "$plain/breakout.win" 2 "$breakout/play.txt" "$XDG_DATA_HOME"
[ "$(said breakout-again)" = "breakout: new game, best $score" ] ||
    { cat "$work/breakout-again.out" >&2; fail "breakout's best score was not kept between runs"; }

# Game code compiled alone must fail, the compiler naming what is wrong. The C locale, so that the
# compiler quotes with plain quotes; compiled, not only parsed, as a function that can end without
# its return is found by the compiler's flow analysis.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
read -r -a cflags <<<"$(pkg-config --cflags quennet)"
compile_refused() {
    local name=$1 what=$2
    if LC_ALL=C c++ "${cflags[@]}" -c -o "$work/$name.o" "$work/$name.cpp" >"$work/$name.log" 2>&1; then
        fail "$what compiled"
    fi
}
# The messages from the first error at line LINE of NAME.cpp up to the next error at another line
# of it: what the compiler said about that line, its notes included.
said_at() {
    awk -v file="$1.cpp" -v line="$2" '{
        at = index($0, file ":")
        if (at > 0 && match(substr($0, at + length(file) + 1), /^[0-9]+:[0-9]+: error:/))
            current = substr($0, at + length(file) + 1) + 0
        if (current == line) print
    }' "$work/$1.log"
}
# Each TEXT must be in what the compiler said about line LINE of NAME.cpp.
said_there() {
    local name=$1 line=$2 what=$3 text
    shift 3
    for text in "$@"; do
        said_at "$name" "$line" | grep -qF -- "$text" ||
            { cat "$work/$name.log" >&2; fail "$what: the compiler did not say \"$text\" of line $line"; }
    done
}
# The refusals the compiler's front end makes, each in an event function of its own, in one compile.
front=("a misspelt built-in" 'qn::fn::draw_rectangel(self, other, 0, 0, 8, 8, false);'
       "a call with an argument too few" 'qn::fn::draw_rectangle(self, other, 0, 0, 8, 8);'
       "a write of a read-only variable" 'qn::set::fps(self, 30);')
{
    echo '#include "runner/runtime/kit/Script_Kit_Builtins.h"'
    for ((i = 0; i < ${#front[@]}; i += 2)); do
        printf 'QN_EVENT_FUNCTION(obj_x_Step_%d) {\n    qn::Frame frame(__func__, self);\n    %s\n}\n' $((i / 2)) "${front[i + 1]}"
    done
} >"$work/refused.cpp"
compile_refused refused "game code with three faults"
body_line() { echo $((1 + 4 * $1 + 3)); }  # the include, then four lines to a function, its body third
said_there refused "$(body_line 0)" "${front[0]}" "'draw_rectangel' is not a member of 'qn::fn'" "did you mean 'draw_rectangle'"
said_there refused "$(body_line 1)" "${front[2]}" \
    "no matching function for call to 'draw_rectangle(" "candidate expects 7 arguments, 6 provided"
said_there refused "$(body_line 2)" "${front[4]}" "'fps' is not a member of 'qn::set'"
# The flow analysis runs only on code free of other errors: a compile of its own.
printf '#include "runner/runtime/kit/Script_Kit_Builtins.h"\nQN_SCRIPT_FUNCTION(scr_x) {\n    qn::Frame frame(__func__, self);\n    if (argc > 0) return result;\n}\n' \
    >"$work/unreturned.cpp"
compile_refused unreturned "a script that can end without its return"
said_there unreturned 5 "a script that can end without its return" \
    "control reaches end of non-void function [-Werror=return-type]"

# The game's build holds its manifest and its functions together, and its script functions return.
game="$work/hello"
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
printf '\nQN_GLOBAL_SCRIPT_FUNCTION(scr_setup) { qn::Frame frame(__func__, self); }\n' >>"$game/obj_basket.cpp"
if LC_ALL=C cmake --build "$game/build" >"$work/unreturned.log" 2>&1; then fail "a global script without its return was built"; fi
grep -qF 'no return statement in function returning non-void [-Werror=return-type]' "$work/unreturned.log" ||
    { tail -n 30 "$work/unreturned.log" >&2; fail "the global script without its return was not named"; }
cp "$work/obj_basket.cpp.kept" "$game/obj_basket.cpp"
logged rebuilt cmake --build "$game/build" || fail "hello put right did not build again"
echo "kit check: passed"
