#!/usr/bin/env bash
# Runs the program on an X server and a session bus of its own with the
# accessibility bridge on, and lets a Python reader (pyatspi, what screen
# readers use) read its window over AT-SPI. Exits 77 (skipped) when Xvfb,
# dbus-launch or pyatspi is missing.
#   run_atspi.sh program sample.db reader.py
set -u
program="$1"
database="$2"
reader="$3"

python=/usr/bin/python3
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v dbus-launch >/dev/null 2>&1 ||
    ! "$python" -c "import pyatspi" >/dev/null 2>&1; then
    echo "SKIP: Xvfb, dbus-launch or pyatspi is missing (./setup.sh installs them)"
    exit 77
fi

workdir="$(mktemp -d)"
xvfb_pid=""
app_pid=""
bus_pid=""
cleanup() {
    for pid in "$app_pid" "$bus_pid" "$xvfb_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    rm -rf "$workdir"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
    [ -s "$workdir/display" ] && break
    sleep 0.05
done
if [ ! -s "$workdir/display" ]; then
    echo "Xvfb gave no display number in time"
    cat "$workdir/xvfb.log"
    exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$workdir/display")"
eval "$(dbus-launch --sh-syntax)"
bus_pid="$DBUS_SESSION_BUS_PID"

# The program reads its database and writes its settings next to itself.
cp "$program" "$workdir/velmar"
cp "$database" "$workdir/demodata.db"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$workdir/velmar" >"$workdir/app.log" 2>&1 &
app_pid=$!

"$python" "$reader" "$workdir/demodata.db"
status=$?
[ $status -ne 0 ] && cat "$workdir/app.log"
exit $status
