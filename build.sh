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

# What building and running need (run, install): the compiler and CMake, the
# numerical library, MPI with ScaLAPACK for the distributed reduction, FFTW
# for the Hankel products of zcstkkHankel, zlib for ZentrovaTakagi's gzip
# input, and Python's development files, NumPy and pybind11 for the Python
# module.
# Debian's libscalapack-openmpi-dev does not pull in libopenmpi-dev (MPI's
# headers): both are named.
PACKAGES=(cmake g++ make pkg-config libopenblas0-serial libopenblas-serial-dev liblapack-dev
          libblas-dev openmpi-bin libopenmpi-dev libscalapack-openmpi-dev
          python3-dev python3-numpy pybind11-dev libfftw3-dev zlib1g-dev)
# What the tests, the checks and the benchmark suite need beyond that (test,
# check, bench): GoogleTest and Google Benchmark, the analysers and valgrind
# of .ci/check, the plots (gnuplot, matplotlib), pytest and SciPy for the
# Python tests, pip, setuptools, wheel and venv for the install through pip.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev gnuplot-nox valgrind time clang-format clang-tidy
               cppcheck python3-scipy python3-pytest python3-matplotlib python3-pip
               python3-setuptools python3-wheel python3-venv)

install_missing() {   # install_missing <package>...
    local missing=()
    for p in "$@"; do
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
# run and install build the library, the programs and the Python module;
# test and bench also the test and benchmark suites.
PRODUCT_ONLY=(-DZENTROVA_TESTS=OFF -DZENTROVA_BENCH=OFF)
WITH_SUITES=(-DZENTROVA_TESTS=ON -DZENTROVA_BENCH=ON)

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
run)
    install_missing "${PACKAGES[@]}"
    build build "${PRODUCT_ONLY[@]}"
    ./build/Zentrova "${1:-1024}" "${2:-16}"
    ;;
test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build "${WITH_SUITES[@]}"
    ctest --test-dir build --output-on-failure -j "$JOBS"
    ;;
check)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    exec ./.ci/check
    ;;
install)
    install_missing "${PACKAGES[@]}"
    build build "${PRODUCT_ONLY[@]}"
    cmake --install build --prefix "${1:-/usr/local}"
    ;;
bench)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build "${WITH_SUITES[@]}"
    ./build/bench/zentrova_bench "$@"
    ;;
*)
    echo "usage: $0 run [n p] | test | check | bench [options] | install [prefix]" >&2
    exit 2
    ;;
esac
