#!/usr/bin/env bash
# The download benchmark: builds bench_download and runs it, with Debian's aria2 beside it.
#   bench/download.sh [runs]     (built with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v aria2c >/dev/null || apt-get install -y aria2
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release --target bench_download
"$build/bench/bench_download" "$@"
