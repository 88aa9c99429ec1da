#!/usr/bin/env bash
# Installs, builds the release preset with the game's data file (and the kit, for games of one's
# own) and starts the runner on it at the game's menu (the sign-in question, then SPACE to play): a
# window on a desktop (off-screen without one, where Ctrl+C closes it), frames at the game's speed
# until the window is closed. Without the site's settings (rookjam.ini) the game plays offline.
# With --demo first, the small demo (content/demo.manifest) instead.
# With --drive first, the drive check's data file (content/drive.manifest after the game's): the
# town room first with the run's day 3 waiting, the player's car with a package on its rope; SPACE
# starts the day and the town's enemies come to chase it; drive with W A S D or the arrows (Shift
# boosts) or pad 0 (left stick steers, right and left triggers or A and B drive, X, Y or the
# shoulders boost). scripts/drive_check.sh drives it by itself on a virtual display. With --debug
# first, the debug build of the game's data file (content/debug.manifest after the game's): the
# same game with the debug tools in the town room. Other arguments go to the runner.
set -euo pipefail
cd "$(dirname "$0")/.."
demo=0
drive=0
debug=0
if [[ "${1:-}" == "--demo" ]]; then
  demo=1
  shift
elif [[ "${1:-}" == "--drive" ]]; then
  drive=1
  shift
elif [[ "${1:-}" == "--debug" ]]; then
  debug=1
  shift
fi
bash scripts/install-deps.sh
source scripts/ccache-env.sh
cmake --preset release >/dev/null
# Each game is an executable of its own that writes its data file as it is built. The kit that
# games outside the tree are built from (docs/AUTHORING.md) is built beside it, so that
# `cmake --install build/release` works after this script.
build() { cmake --build --preset release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "$1" quennet_kit; }
if [[ $demo == 1 ]]; then
  build quennet_demo
  exec build/release/quennet_demo -game build/release/demo.win "$@"
fi
if [[ $drive == 1 ]]; then
  build quennet_drive
  exec build/release/quennet_drive -game build/release/drive.win "$@"
fi
if [[ $debug == 1 ]]; then
  build quennet_debug
  exec build/release/quennet_debug -game build/release/debug.win "$@"
fi
build quennet
exec build/release/quennet -game build/release/game.win "$@"
