#!/usr/bin/env bash
# Builds the .deb from the release preset and checks it as Debian would: lintian reports no
# error, the package depends on a CJK font and on Qt's translations, and its changelog names
# its version. Run by scripts/test.sh; safe to run on its own.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release
cmake --build --preset release
rm -f build/release/picvora_*.deb
(cd build/release && cpack -G DEB)
debs=(build/release/picvora_*.deb)
deb=${debs[0]}
echo "Checking $deb"

# Errors fail the check; warnings and notes are shown for whoever reads the log.
lintian --fail-on error --display-info --no-tag-display-limit "$deb"

fail=0
depends=$(dpkg-deb -f "$deb" Depends)
# libsqlite3-0 comes from the programs' shared libraries (the download archive).
for wanted in "fonts-noto-cjk | fonts-wqy-microhei" "qt6-translations-l10n" "libsqlite3-0"; do
    if ! grep -qF "$wanted" <<<"$depends"; then
        echo "Depends lacks \"$wanted\": $depends" >&2
        fail=1
    fi
done
version=$(dpkg-deb -f "$deb" Version)
if ! head -n 1 data/changelog | grep -qF "picvora ($version)"; then
    echo "data/changelog does not begin with version $version" >&2
    fail=1
fi
exit "$fail"
