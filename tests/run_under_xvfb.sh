#!/usr/bin/env bash
# Runs a test program against an X server of its own: starts Xvfb on a free
# display, runs the program with the xcb platform there, and stops the server
# again whatever the program did.
#   run_under_xvfb.sh [--need TOOL]... [--session-bus] program [arguments]
# --need: a tool the test needs besides Xvfb; --session-bus: a D-Bus session
# bus of its own as well (dbus-launch), stopped with the server. Exits 77
# (skipped) when a tool is missing.
set -u
tools=(Xvfb)
session_bus=0
while [ $# -gt 0 ]; do
    case "$1" in
        --need) tools+=("$2"); shift 2 ;;
        --session-bus) session_bus=1; tools+=(dbus-launch); shift ;;
        *) break ;;
    esac
done
program="$1"
shift

for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (./setup.sh installs it); $(basename "$program") needs it"
        exit 77
    fi
done

workdir="$(mktemp -d)"
xvfb_pid=""
bus_pid=""
cleanup() {
    for pid in "$bus_pid" "$xvfb_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    rm -rf "$workdir"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to the file.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
    [ -s "$workdir/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:"
        cat "$workdir/xvfb.log"
        exit 1
    fi
    sleep 0.05
done
if [ ! -s "$workdir/display" ]; then
    echo "Xvfb gave no display number in time"
    exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"
if [ $session_bus -eq 1 ]; then
    eval "$(dbus-launch --sh-syntax)"
    bus_pid="$DBUS_SESSION_BUS_PID"
fi

QT_QPA_PLATFORM=xcb "$program" "$@"
