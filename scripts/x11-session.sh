# Sourced by scripts/test and scripts/demo: starts Xvfb on a free display with the
# project's tray host, exports DISPLAY, and stops both when the calling shell exits.
quorvane_start_x11() {
    local size=$1 build=$2
    local number=90
    while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do number=$((number + 1)); done
    Xvfb ":${number}" -screen 0 "${size}x24" -nolisten tcp >/tmp/quorvane-xvfb-${number}.log 2>&1 &
    QUORVANE_XVFB_PID=$!
    export DISPLAY=":${number}"
    local tries=0
    until xdpyinfo >/dev/null 2>&1; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ]; then echo "Xvfb did not start" >&2; return 1; fi
        sleep 0.1
    done
    QUORVANE_TRAY_PID=
    if [ -x "$build/tray-host" ]; then
        "$build/tray-host" >/tmp/quorvane-tray-${number}.log 2>&1 &
        QUORVANE_TRAY_PID=$!
        tries=0
        until xprop -root 2>/dev/null | grep -q . && xdotool search --name "quorvane-tray-host" >/dev/null 2>&1; do
            tries=$((tries + 1))
            [ $tries -gt 100 ] && break
            sleep 0.1
        done
    fi
    trap quorvane_stop_x11 EXIT
    echo "X server on $DISPLAY (${size})"
}

quorvane_stop_x11() {
    [ -n "${QUORVANE_TRAY_PID:-}" ] && kill "$QUORVANE_TRAY_PID" 2>/dev/null
    [ -n "${QUORVANE_XVFB_PID:-}" ] && kill "$QUORVANE_XVFB_PID" 2>/dev/null
    wait 2>/dev/null || true
}
