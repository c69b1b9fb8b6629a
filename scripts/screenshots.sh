#!/usr/bin/env bash
# Writes the README's screenshots of the desktop instance into docs/screenshots/, on a private
# virtual display (installs what the build needs on Debian 12, as root, when it is missing).
# ZORVIK_JOBS caps the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${ZORVIK_JOBS:-$(nproc)}" --target desktop_screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p docs/screenshots
out="$PWD/docs/screenshots"
cd "$work"
"$OLDPWD/build/default/tests/desktop_screenshots" "$out"
