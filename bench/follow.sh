#!/usr/bin/env bash
# An update of followed members with nothing new against their first save, at a 20 ms
# round trip (bench/follow.cpp).
#   bench/follow.sh [members] [picture KB] [update runs]     (built with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target bench_follow picvora-get
"$build/bench/bench_follow" "$@"
