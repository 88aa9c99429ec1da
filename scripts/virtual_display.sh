# Sourced by the window checks: start_virtual_display FOLDER NAME starts a private Xvfb, sets
# DISPLAY to it and VIRTUAL_DISPLAY_PID to its process (the caller stops it), and clears
# SDL_VIDEODRIVER so that the game opens a real window there; it ends the script with "NAME: Xvfb
# did not start" (the server stopped) when it does not answer.
# Xvfb picks a free display itself and writes its number, so parallel runs never share one.
# -noreset keeps the server up between clients: the probe below must not leave it restarting just
# as the game connects. Bounds of 60 s: on a loaded machine (the whole test run on two cores) the
# server can be slow to come up and to answer its first client.
start_virtual_display() {
    local folder=$1 name=$2
    Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$folder/display" >/dev/null 2>&1 &
    VIRTUAL_DISPLAY_PID=$!
    for _ in $(seq 600); do [ -s "$folder/display" ] && break; sleep 0.1; done
    export DISPLAY=":$(tr -d '[:space:]' <"$folder/display" 2>/dev/null || true)"
    for _ in $(seq 600); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
        kill "$VIRTUAL_DISPLAY_PID" 2>/dev/null || true
        echo "$name: Xvfb did not start" >&2
        exit 1
    fi
    unset SDL_VIDEODRIVER
}
