#!/usr/bin/env bash
# Makes the recordings of the whole runs that CI replays (tests/game/recordings/: whole_run.rec and
# signed_in_run.rec, with their checksums in whole_run.sums and signed_in_run.sums): builds the
# game's suite in the release preset and runs its whole-run tests in recording mode, where the
# test's pilot plays the run from the menu and the runner's input recorder keeps every frame's
# keys. The offline run delivers day 1 and lets day 2 run out until the player is fired; the
# signed-in one signs in to the stand-in site (Y), plays days until the player is fired on day 3 or
# later, and ends on the leaderboard with the posted score. Run it again after a change of the game
# that changes a run on purpose, and commit the files. QN_PILOT_TRACE=1 prints the pilot's looks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${QN_BUILD_JOBS:-5}" --target test_game
runs='WholeRun.TheRecordedRunReplaysFrameForFrame:SignedInRun.*'
QN_RECORD_WHOLE_RUN=1 build/release/test_game --gtest_filter="$runs" 2>&1 | grep -E 'wrote|FAILED|Failure' || true
build/release/test_game --gtest_filter="$runs" | tail -1
