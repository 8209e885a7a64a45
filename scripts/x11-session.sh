# Sourced by scripts/test and scripts/demo: starts Xvfb with the project's tray host
# (tools/e2e/start-x), exports DISPLAY, and stops both when the calling shell exits.
QUORVANE_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# quorvane_start_x11 SIZE BUILD [start-x options, e.g. --compositor]
quorvane_start_x11() {
    local size=$1 build=$2
    shift 2
    QUORVANE_X_ENV=$(mktemp /tmp/quorvane-x-env.XXXXXX)
    QUORVANE_BUILD=$build "$QUORVANE_TOP"/tools/e2e/start-x --size "$size" "$@" "$QUORVANE_X_ENV" >/dev/null
    # shellcheck disable=SC1090
    . "$QUORVANE_X_ENV"
    export DISPLAY
    trap quorvane_stop_x11 EXIT
    echo "X server on $DISPLAY ($size) with the tray host"
}

quorvane_stop_x11() {
    [ -n "${QUORVANE_X_ENV:-}" ] && "$QUORVANE_TOP"/tools/e2e/stop-x "$QUORVANE_X_ENV" && rm -f "$QUORVANE_X_ENV"
    QUORVANE_X_ENV=
}
