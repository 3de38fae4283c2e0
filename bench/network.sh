#!/usr/bin/env bash
# Saving 1,000 pictures beside curl and aria2c at round trips of 0 and 20 ms, and listing
# with every thumbnail at 20 ms (bench/network.cpp).
#   bench/network.sh [runs]     (built with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v aria2c >/dev/null || apt-get install -y aria2
command -v curl >/dev/null || apt-get install -y curl
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target bench_network
"$build/bench/bench_network" "$@"
