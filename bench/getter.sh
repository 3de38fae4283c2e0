#!/usr/bin/env bash
# picvora-get beside the window's command, curl and aria2c over a 20 ms round trip, and its
# peak memory for 20,000 pictures (bench/getter.cpp).
#   bench/getter.sh [runs]     (built with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v aria2c >/dev/null || apt-get install -y aria2
command -v curl >/dev/null || apt-get install -y curl
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target bench_getter picvora-get
"$build/bench/bench_getter" "$@"
