#!/usr/bin/env bash
# Installs, builds the release preset and starts the runner with the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target quennet
exec build/release/quennet "$@"
