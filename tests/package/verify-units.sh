#!/usr/bin/env bash
# Checks the update service and timer as systemd reads them, without a running systemd:
#   verify-units.sh SYSTEMD-ANALYZE DATA-DIR PROGRAM
# The service's program is looked up where it is installed, so a copy of the service is
# pointed at PROGRAM (a built picvora-get) first.
set -euo pipefail
analyze=$1 data=$2 program=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"

sed "s|^ExecStart=picvora-get |ExecStart=$program |" "$data/picvora-update.service" \
    >"$work/picvora-update.service"
if ! grep -qxF "ExecStart=$program --update --quiet" "$work/picvora-update.service"; then
    echo "picvora-update.service does not run 'picvora-get --update --quiet'" >&2
    exit 1
fi
cp "$data/picvora-update.timer" "$work/"

# The user manager wants a runtime folder; the man page is not installed in a build tree.
# A setting systemd ignores is only a warning to it, and a fault here: any word fails.
XDG_RUNTIME_DIR="$work/runtime" "$analyze" verify --user --man=no \
    "$work/picvora-update.timer" "$work/picvora-update.service" >"$work/said" 2>&1 || {
    cat "$work/said" >&2
    exit 1
}
if [ -s "$work/said" ]; then
    cat "$work/said" >&2
    exit 1
fi
echo "picvora-update.service and picvora-update.timer verified"
