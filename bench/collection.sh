#!/usr/bin/env bash
# A member's whole collection (10 albums x 100 pictures) beside curl at a 20 ms round
# trip, and the second run into the same folder (bench/collection.cpp).
#   bench/collection.sh [runs]     (built with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v curl >/dev/null || apt-get install -y curl
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target bench_collection
"$build/bench/bench_collection" "$@"
