#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (FUZZ_SECONDS,
# default 60): scripts/fuzz.sh [TARGET...], every target without one. A crashing input is
# copied into tests/fuzz/regressions/<target>/, where the regular test run replays it from
# then on, with the seeds of tests/fuzz/corpus/<target>/. Exits non-zero when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

seconds=${FUZZ_SECONDS:-60}
build=build/fuzz
cmake --preset fuzz
targets=(urlparts pagecount records freename albumlocation foldernames commandline getoptions)
if [ $# -gt 0 ]; then
    targets=("$@")
fi
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

status=0
for target in "${targets[@]}"; do
    work=$(mktemp -d)
    cp tests/fuzz/corpus/"$target"/* "$work"/ 2>/dev/null || true
    echo "== fuzz_$target for ${seconds}s"
    if ! (cd "$work" && "$OLDPWD/$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" \
            -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 .) ; then
        status=1
        for crash in "$work"/crash-* "$work"/timeout-* "$work"/oom-*; do
            [ -e "$crash" ] && cp "$crash" tests/fuzz/regressions/"$target"/ && echo "saved $(basename "$crash")"
        done
    fi
    rm -rf "$work"
done
exit $status
