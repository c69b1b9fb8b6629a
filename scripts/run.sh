#!/usr/bin/env bash
# The run command: builds the server and its tools (installing what the build needs on Debian 12,
# as root), then serves from the working folder run/ (or $ZORVIK_HOME) through scripts/serve.sh,
# against the demo processor unless a processor is configured.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "${ZORVIK_JOBS:-$(nproc)}" --target zorvik_server zorvik_lane zorvik_demo_processor
exec bash scripts/serve.sh "$@"
