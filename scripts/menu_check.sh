#!/usr/bin/env bash
# The play check of the menu on a private virtual display (Xvfb), driven by keys through xdotool:
#   offline (no settings): the menu with the title and the sign-in question; N gives the
#   not-connected text with "Press SPACE to play."; SPACE enters day 1 in a generated town; SPACE
#   starts the day and W drives; with --day-end the day is left to run out (90 s) to the end screen;
#   with the stand-in site (qn_site, settings in rookjam.ini): Y hands the browser opener the site's
#   authorisation address, the stand-in "browser" (curl) follows it to the game's redirect
#   listener, the menu shows the signed-in text; TAB shows the stand-in's leaderboard, ESC closes it.
# Each step waits, with a bound, until the screen's state-text band changes, then screenshots the
# window with xwd (to PNG by scripts/menu_check.py): menu.png, menu_offline.png, day_waiting.png,
# day.png, [day_end.png], online_menu.png, online_signed_in.png, online_highscores.png,
# online_closed.png in the output folder (<build>/menu_check, or QN_SHOTS).
#
# Usage: scripts/menu_check.sh [--day-end] [build folder]   (default build/release; needs quennet,
# game.win and qn_site). Exits 77 when Xvfb, xdotool, xwd, curl or python3 is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
day_end=0
if [[ "${1:-}" == "--day-end" ]]; then
    day_end=1
    shift
fi
BUILD=$(cd "${1:-build/release}" && pwd)
for tool in Xvfb xdotool xwd curl python3; do
    command -v "$tool" >/dev/null || { echo "skipped: missing $tool (scripts/install-deps.sh; apt-get install xvfb)"; exit 77; }
done
for file in quennet game.win qn_site; do
    [ -e "$BUILD/$file" ] || { echo "missing: $BUILD/$file (cmake --build --preset release --target quennet game_data qn_site)" >&2; exit 1; }
done
OUT="${QN_SHOTS:-$BUILD/menu_check}"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
rm -rf "$OUT/offline" "$OUT/online" "$OUT/bin" "$OUT"/*.png "$OUT"/*.xwd "$OUT"/*.log "$OUT/opened.txt"
mkdir -p "$OUT/offline" "$OUT/online/we_deliver" "$OUT/bin"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

source scripts/virtual_display.sh
start_virtual_display "$OUT" "menu check"
pids+=("$VIRTUAL_DISPLAY_PID")

fail() { echo "menu check: $*" >&2; exit 1; }
window=""
# A checksum of the band under the title where the state text stands: the logo above it breathes
# every frame, the band changes only with the menu's state (scripts/menu_check.py).
band() {
    xwd -id "$window" -silent >"$OUT/band.xwd"
    python3 scripts/menu_check.py band "$OUT/band.xwd"
}
shot() {
    xwd -id "$window" -silent >"$OUT/shot.xwd"
    python3 scripts/menu_check.py png "$OUT/shot.xwd" "$OUT/$1"
    echo "screenshot: $OUT/$1"
}
# Waits (up to $2 seconds, default 10) until the band differs from $1.
wait_for_change() {
    local before=$1 limit=${2:-10}
    for _ in $(seq $((limit * 10))); do
        [ "$(band)" != "$before" ] && return 0
        sleep 0.1
    done
    return 1
}
press() { xdotool key --window "$window" "$1"; }
# Starts the game with its save area and caches in $1; the window id goes to `window`.
start_game() {
    local home=$1 log=$2
    HOME="$home" XDG_DATA_HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        XDG_STATE_HOME="$home/state" PATH="$OUT/bin:$PATH" \
        LSAN_OPTIONS="suppressions=$PWD/scripts/sdl_x11.lsan:print_suppressions=0" \
        timeout 600 "$BUILD/quennet" -game "$BUILD/game.win" -noaudio >"$log" 2>&1 &
    pids+=($!)
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "We Deliver" | head -n 1) || true
    [ -n "$window" ] || { tail -n 20 "$log" >&2; fail "no game window"; }
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    # The menu room shows once its text band holds text.
    for _ in $(seq 200); do
        xwd -id "$window" -silent >"$OUT/band.xwd" 2>/dev/null || true
        [ "$(python3 scripts/menu_check.py shows "$OUT/band.xwd" 2>/dev/null)" = 1 ] && return 0
        sleep 0.1
    done
    fail "the menu never showed its text"
}
stop_game() { kill "${pids[-1]}" 2>/dev/null || true; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'; }

# ---- offline: no settings ----
start_game "$OUT/offline" "$OUT/offline.log"
shot menu.png
asked=$(band)
press n
wait_for_change "$asked" || fail "N changed nothing"
shot menu_offline.png
offline=$(band)
press space
wait_for_change "$offline" || fail "SPACE did not leave the menu"
shot day_waiting.png
waiting=$(band)
press space
wait_for_change "$waiting" || fail "SPACE did not start the day"
xdotool keydown --window "$window" w
sleep 0.6
xdotool keyup --window "$window" w
shot day.png
if [[ $day_end == 1 ]]; then
    # Nothing delivered: the day's 90 seconds run out and the player is fired.
    driving=$(band)
    wait_for_change "$driving" 100 || fail "the day did not end"
    sleep 1
    shot day_end.png
fi
grep -q "ERROR" "$OUT/offline.log" && { grep -A5 ERROR "$OUT/offline.log" >&2; fail "the game reported an error offline"; }
stop_game

# ---- online: the stand-in site ----
"$BUILD/qn_site" --port 0 --score Ada=120 --score Bo=95 --score Cy=80 >"$OUT/site.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$OUT/site.log" && break; sleep 0.1; done
site=$(grep -o 'http://127.0.0.1:[0-9]*' "$OUT/site.log" | head -n 1)
[ -n "$site" ] || fail "the stand-in site did not start"
listener=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$OUT/online/we_deliver/rookjam.ini" <<SETTINGS
[site]
address=$site
redirect_port=$listener
client_id=00000000-0000-4000-8000-000000000000
client_secret=standin
game_token=standin
SETTINGS
chmod 600 "$OUT/online/we_deliver/rookjam.ini"
# The browser: notes the address it was given and follows the site's redirects to the listener.
cat >"$OUT/bin/xdg-open" <<BROWSER
#!/bin/sh
echo "\$1" >>"$OUT/opened.txt"
curl -s -L --max-time 20 "\$1" >/dev/null 2>&1 &
BROWSER
chmod +x "$OUT/bin/xdg-open"
start_game "$OUT/online" "$OUT/online.log"
shot online_menu.png
asked=$(band)
press y
for _ in $(seq 100); do [ -s "$OUT/opened.txt" ] && break; sleep 0.1; done
[ -s "$OUT/opened.txt" ] || fail "Y opened no browser"
grep -q "^$site/oauth/authorize?client_id=00000000-0000-4000-8000-000000000000" "$OUT/opened.txt" ||
    fail "the browser got $(cat "$OUT/opened.txt"), not the site's authorisation address"
echo "browser opened: $(head -n 1 "$OUT/opened.txt" | sed 's/state=[^&]*/state=.../')"
signing_in=$(band)
wait_for_change "$asked" || fail "Y changed nothing"
for _ in $(seq 200); do grep -q '/oauth/token' "$OUT/site.log" && break; sleep 0.1; done
grep -q '/oauth/token' "$OUT/site.log" || fail "the game never asked the site for a token"
wait_for_change "$signing_in" 20 || true
shot online_signed_in.png
signed_in=$(band)
press Tab
wait_for_change "$signed_in" || fail "TAB opened no leaderboard"
for _ in $(seq 100); do grep -q '"GET".*leaderboards/36' "$OUT/site.log" && break; sleep 0.1; done
grep -q 'leaderboards/36' "$OUT/site.log" || fail "the leaderboard was not asked for"
sleep 0.5
shot online_highscores.png
board=$(band)
press Escape
wait_for_change "$board" || fail "ESC did not close the leaderboard"
shot online_closed.png
[ "$(band)" = "$signed_in" ] || fail "after ESC the menu does not show the signed-in text again"
grep -q "ERROR" "$OUT/online.log" && { grep -A5 ERROR "$OUT/online.log" >&2; fail "the game reported an error online"; }
stop_game
echo "menu check: passed"
