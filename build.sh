#!/usr/bin/env bash
# Set-up, build and run on a Debian machine.
#
#   ./build.sh run [n p]   install what is missing, build, run `Zentrova n p`
#                          (default 1024 16)
#   ./build.sh test        install what is missing, build, run the test suite
#   ./build.sh check       the reliability gates of .ci/check: warnings as
#                          errors, cppcheck, clang-tidy, the test suite under
#                          AddressSanitizer/UBSan/LSan, the program under
#                          valgrind memcheck
#   ./build.sh bench [...] build, run the benchmark suite (bench/README.md)
#   ./build.sh install [prefix]
#                          install what is missing, build, install (default
#                          prefix /usr/local, where Debian's python3 finds
#                          the Python module)
#
# Missing Debian packages are installed when run as root; otherwise the one
# apt-get line to run is printed and the script stops.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make pkg-config libopenblas0-serial libopenblas-serial-dev liblapack-dev
          libscalapack-openmpi-dev openmpi-bin
          libblas-dev libgtest-dev libbenchmark-dev gnuplot-nox valgrind time
          clang-format clang-tidy cppcheck python3-scipy python3-numpy
          pybind11-dev python3-dev python3-pytest python3-matplotlib python3-pip
          python3-setuptools python3-wheel python3-venv)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Run:"
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
        exit 1
    fi
}

# JOBS sets the parallel build and test jobs (default: all processors).
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export JOBS

build() {   # build <dir> [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
run)
    install_missing
    build build
    ./build/Zentrova "${1:-1024}" "${2:-16}"
    ;;
test)
    install_missing
    build build
    ctest --test-dir build --output-on-failure -j "$JOBS"
    ;;
check)
    install_missing
    exec ./.ci/check
    ;;
install)
    install_missing
    build build
    cmake --install build --prefix "${1:-/usr/local}"
    ;;
bench)
    install_missing
    build build
    ./build/bench/zentrova_bench "$@"
    ;;
*)
    echo "usage: $0 run [n p] | test | check | bench [options] | install [prefix]" >&2
    exit 2
    ;;
esac
