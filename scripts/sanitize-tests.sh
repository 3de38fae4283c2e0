#!/usr/bin/env bash
# Builds every test with a sanitizer and runs the whole suite:
#   scripts/sanitize-tests.sh [address|thread|all]   (default: all)
# address: AddressSanitizer with UndefinedBehaviorSanitizer (preset asan, build/asan);
# thread: ThreadSanitizer (preset tsan, build/tsan). Any report fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-all}
case "$mode" in
address) modes=(address) ;;
thread) modes=(thread) ;;
all) modes=(address thread) ;;
*) echo "usage: $0 [address|thread|all]" >&2; exit 2 ;;
esac

# The sanitizer options are the test presets' (CMakePresets.json). No leak check there: the
# program leaves detached workers and abandoned exchanges running when it ends (they end with
# the process), and LeakSanitizer's tracer crashes on threads that exit under it. The fuzzers
# run with leak checking on.
cd "$root"
for m in "${modes[@]}"; do
    preset=${m/address/asan}
    preset=${preset/thread/tsan}
    echo "== the whole suite under the $m sanitizer (build/$preset)"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done
