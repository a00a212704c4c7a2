#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: in a Release
# build and in a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer.
# Tests that open the editor on screen run under a virtual X server of their
# own (tests/xvfb_run.sh, started by their ctest entries), so no display is needed here.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc)

run_tree() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== Release build =="
run_tree build/release -DCMAKE_BUILD_TYPE=Release

echo "== Debug build with AddressSanitizer and UndefinedBehaviorSanitizer =="
run_tree build/asan -DCMAKE_BUILD_TYPE=Debug -DQUILLMERE_SANITIZE=ON -DQUILLMERE_BUILD_BENCHMARKS=OFF
