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
if ! "$python" -c "import pyatspi" >/dev/null 2>&1; then
    echo "SKIP: pyatspi is missing (./setup.sh installs it)"
    exit 77
fi

# The X server and the session bus come from run_under_xvfb.sh (which skips
# when Xvfb or dbus-launch is missing); it runs this script again inside them.
if [ -z "${VELMAR_ATSPI_INSIDE:-}" ]; then
    VELMAR_ATSPI_INSIDE=1 exec "$(dirname "$0")/run_under_xvfb.sh" --session-bus "$0" "$@"
fi

workdir="$(mktemp -d)"
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    fi
    rm -rf "$workdir"
}
trap cleanup EXIT

# The program reads its database and writes its settings next to itself.
cp "$program" "$workdir/velmar"
cp "$database" "$workdir/demodata.db"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$workdir/velmar" >"$workdir/app.log" 2>&1 &
app_pid=$!

"$python" "$reader" "$workdir/demodata.db"
status=$?
[ $status -ne 0 ] && cat "$workdir/app.log"
exit $status
