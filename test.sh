#!/usr/bin/env bash
# Sets up, builds and runs every test: a Release build, then a Debug build under
# AddressSanitizer and UBSan. GUI tests run under Xvfb. VELMORA_QUICK=1 skips the
# sanitizer build.
set -eu
cd "$(dirname "$0")"
bash tools/setup.sh
jobs=$(nproc)

run_suite() {  # build-dir, cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build -DCMAKE_BUILD_TYPE=Release
if [ "${VELMORA_QUICK:-0}" != 1 ]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF
fi
