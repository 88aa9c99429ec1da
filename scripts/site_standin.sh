#!/usr/bin/env bash
# Builds and starts the stand-in for the game-jam site (qn_site, tools/site) on 127.0.0.1, so the
# game's sign-in, score posts and leaderboard can be tried without the real site. The port is 8765
# unless --port says otherwise; other arguments go to qn_site (--fail EXCHANGE=MODE, --score
# NAME=VALUE, --text-scores ...). It prints the settings that point the game at it: put them in
# rookjam.ini in the game's save area (~/.local/share/we_deliver/) and start scripts/play.sh.
# Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
port=8765
args=()
while [[ $# -gt 0 ]]; do
  if [[ "$1" == "--port" && $# -gt 1 ]]; then
    port="$2"
    shift 2
  else
    args+=("$1")
    shift
  fi
done
source scripts/ccache-env.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target qn_site >/dev/null
cat <<SETTINGS
Settings for the game (rookjam.ini), [site] section:
[site]
address=http://127.0.0.1:${port}
client_id=00000000-0000-4000-8000-000000000000
client_secret=standin
game_token=standin
SETTINGS
exec build/release/qn_site --port "$port" "${args[@]}"
