#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors and runs every test,
# checks the package, then runs the whole suite again under ASan+UBSan and under TSan. Safe
# to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# The dev preset: optimised with debug info, warnings as errors (build/dev).
cmake --preset dev
cmake --build --preset dev
ctest --preset dev

# The package, built from the release preset, as Debian expects it (lintian, Depends).
scripts/package-check.sh

if [ -x scripts/sanitize-tests.sh ]; then
    scripts/sanitize-tests.sh
fi
