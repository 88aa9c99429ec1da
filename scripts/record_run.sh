#!/usr/bin/env bash
# Makes the recording of a whole run that CI replays (tests/game/recordings/whole_run.rec and its
# per-frame checksums, whole_run.sums): builds the game's suite in the release preset and runs its
# whole-run test in recording mode, where the test's pilot plays the run from the menu (N, SPACE),
# delivers day 1, lets day 2 run out until the player is fired, and the runner's input recorder
# keeps every frame's keys. Run it again after a change of the game that changes the run on
# purpose, and commit both files. QN_PILOT_TRACE=1 prints the pilot's looks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "${QN_BUILD_JOBS:-5}" --target test_game
QN_RECORD_WHOLE_RUN=1 build/release/test_game --gtest_filter='WholeRun.TheRecordedRunReplaysFrameForFrame' \
  | grep -E 'wrote|FAILED|Failure' || true
build/release/test_game --gtest_filter='WholeRun.TheRecordedRunReplaysFrameForFrame' | tail -1
