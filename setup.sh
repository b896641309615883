#!/usr/bin/env bash
# Sets up, builds and runs the program or its tests on a Debian machine.
#   ./setup.sh run    build and start the program on the sample database
#   ./setup.sh test   build and run every test headless, then once more
#                     built with AddressSanitizer and UBSan (build-asan)
#   ./setup.sh test --postgres
#                     the same, with a throwaway PostgreSQL server for the
#                     tests that run on both database engines
#   ./setup.sh asan   only the sanitizer build and its run
#   ./setup.sh build  only install what is missing and build
# Builds and test runs use every core; VELMAR_JOBS=N limits both builds and
# both runs to N jobs, as on a machine shared with other builds.
set -euo pipefail
cd "$(dirname "$0")"
jobs="${VELMAR_JOBS:-$(nproc)}"

PACKAGES=(
    cmake ninja-build g++ clang
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libxkbcommon-dev
    libsqlite3-dev sqlite3
    postgresql libpq-dev
    fonts-liberation fonts-dejavu-core
    xvfb xauth xclip xdotool
    # Serving large clipboard blocks to other X clients in pieces.
    libxcb1-dev
    # A screen reader's view of the window: AT-SPI over a session bus.
    python3-pyatspi dbus-x11 at-spi2-core
    # Independent readers of the exports in the tests.
    libreoffice-writer-nogui libreoffice-calc-nogui poppler-utils python3-xlrd
)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
    install_packages
    if [ ! -f build/build.ninja ]; then
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build build -j "$jobs"
}

# Every test built a second time with clang's AddressSanitizer and UBSan in
# its own folder; the first report stops its test, and so fails the run.
# With --postgres the sanitizer run has the throwaway server too (the
# generator of the normal build loads it).
sanitized_tests() {
    local with_server=()
    [ "${1:-}" = "--postgres" ] && with_server=(tests/with_postgres.sh build)
    install_packages
    if [ ! -f build-asan/build.ninja ]; then
        cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
            -DVELMAR_SANITIZE=ON -DVELMAR_BENCHMARKS=OFF
    fi
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "${with_server[@]}" ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

case "${1:-build}" in
    build) build ;;
    run)
        build
        exec build/bin/velmar
        ;;
    test)
        build
        run_tests=(ctest --test-dir build --output-on-failure -j "$jobs")
        if [ "${2:-}" = "--postgres" ]; then
            tests/with_postgres.sh build "${run_tests[@]}"
        else
            "${run_tests[@]}"
        fi
        sanitized_tests "${2:-}"
        ;;
    asan) sanitized_tests ;;
    *)
        echo "usage: $0 [build|run|test|asan]" >&2
        exit 2
        ;;
esac
