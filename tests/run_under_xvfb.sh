#!/usr/bin/env bash
# Runs a test program against an X server of its own: starts Xvfb on a free
# display, runs the program with the xcb platform there, and stops the server
# again whatever the program did. Exits 77 (skipped) when Xvfb or xclip is
# missing.
set -u
program="$1"
shift

for tool in Xvfb xclip; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (./setup.sh installs it); the cross-process clipboard test needs it"
        exit 77
    fi
done

workdir="$(mktemp -d)"
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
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
display=":$(tr -d '[:space:]' <"$workdir/display")"

DISPLAY="$display" QT_QPA_PLATFORM=xcb "$program" "$@"
