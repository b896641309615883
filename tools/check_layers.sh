#!/usr/bin/env bash
# Fails when a file of the platform layer includes one of the program's own
# folders, or the exchange code includes a window of the program: layers
# point down only.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
check() {
    local where=$1 pattern=$2
    local hits
    hits=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($pattern)/" "$where" || true)
    if [ -n "$hits" ]; then
        echo "$where must not include $pattern:" >&2
        echo "$hits" >&2
        status=1
    fi
}
check platform 'app|data|ui|print|exchange'
check exchange 'app|data|ui|print'
# The lowest layer stands on Qt Core alone.
check platform/core 'app|data|ui|print|exchange|platform/(ui|db|grid|controls|storage|clipboard|print)'
[ $status -eq 0 ] && echo "layers: ok"
exit $status
