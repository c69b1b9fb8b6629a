#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), then builds and runs every test:
# once in the normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short run of every fuzz target over its corpus; last, the service-only program is built
# and shown to need no toolkit. ZORVIK_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs="${ZORVIK_JOBS:-$(nproc)}"
for preset in default sanitize; do
  echo "== preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== fuzz targets, a short run of each"
ZORVIK_JOBS="$jobs" bash scripts/fuzz.sh 2000

echo "== service-only build: the program needs no toolkit and says so at a desktop start"
bash scripts/check-service-only.sh
