#!/usr/bin/env bash
# Saving 1,000 pictures beside curl and aria2c at round trips of 0 and 20 ms, and listing
# with every thumbnail at 20 ms (bench/network.cpp).
#   bench/network.sh [runs]     (PICVORA_BUILD_DIR: the build folder, default build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v aria2c >/dev/null || apt-get install -y aria2
command -v curl >/dev/null || apt-get install -y curl
build=${PICVORA_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_network -j2
"$build/bench/bench_network" "$@"
