#!/usr/bin/env bash
# Installs, builds the release preset with the data-file writer, writes the demo data file and
# starts the runner on it: a window on a desktop (off-screen without one, where Ctrl+C closes it),
# frames at the game's speed until the window is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/ccache-env.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quennet qn_datafile
build/release/qn_datafile content/demo.manifest build/release/data.win
exec build/release/quennet -game build/release/data.win "$@"
