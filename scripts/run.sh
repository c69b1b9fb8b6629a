#!/usr/bin/env bash
# Builds the server (installing what the build needs on Debian 12, as root) and runs the headless
# service instance in the working folder run/ (or $ZORVIK_HOME), where its files live.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target zorvik_server

home="${ZORVIK_HOME:-$PWD/run}"
mkdir -p "$home"
cd "$home"
exec "$OLDPWD/build/default/zorvik_server" /started_as_service "$@"
