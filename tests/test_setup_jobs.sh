#!/usr/bin/env bash
# setup.sh builds and runs the tests with one job limit: the sanitizer build
# and its run as the normal ones, every core by default, VELMAR_JOBS when
# set. Runs a copy of the script with cmake, ctest and the package query
# standing in, so nothing is built or installed.
#   test_setup_jobs.sh path/to/setup.sh
set -eu
setup="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tree/tests"
cp "$setup" "$work/tree/setup.sh"
for tool in cmake ctest; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$work" > "$work/bin/$tool"
done
printf '#!/bin/sh\necho "install ok installed"\n' > "$work/bin/dpkg-query"
chmod +x "$work/bin/"*

failed=0
check() {  # expected job count, then VELMAR_JOBS (empty: unset)
    local want="$1"
    rm -f "$work/calls"
    if [ -n "$2" ]; then
        PATH="$work/bin:$PATH" VELMAR_JOBS="$2" bash "$work/tree/setup.sh" test >/dev/null
    else
        PATH="$work/bin:$PATH" env -u VELMAR_JOBS bash "$work/tree/setup.sh" test >/dev/null
    fi
    local runs
    runs="$(grep -E '^(cmake --build|ctest) ' "$work/calls" || true)"
    # Two builds and two test runs, each with the limit.
    if [ "$(echo "$runs" | grep -c .)" -ne 4 ] ||
        [ "$(echo "$runs" | grep -c -- "-j $want\$")" -ne 4 ]; then
        echo "FAIL: expected -j $want on every build and test run (VELMAR_JOBS='$2'):"
        echo "$runs"
        failed=1
    fi
}
check "$(nproc)" ""
check 3 3
[ "$failed" -eq 0 ] && echo "PASS: one job limit for every build and test run"
exit "$failed"
