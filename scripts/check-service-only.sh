#!/usr/bin/env bash
# Builds the service-only program (preset service-only, its own folder, the program alone) and checks
# that it links no drawing library (toolkit, GTK, X11, cairo, pango, GLib) and that a desktop start
# ends with the line that names the service switch. ZORVIK_JOBS caps the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset service-only >/dev/null
cmake --build --preset service-only -j "${ZORVIK_JOBS:-$(nproc)}" --target zorvik_server
program="$PWD/build/service-only/zorvik_server"
if grep -q '^wxWidgets' build/service-only/CMakeCache.txt; then
  echo "check-service-only.sh: the service-only configuration looked for the toolkit" >&2
  exit 1
fi
drawing='libwx|libgtk|libgdk|libX11|libcairo|libpango|libglib|libgobject|libgio|libfontconfig|libfreetype|libharfbuzz'
if ldd "$program" | grep -E "$drawing"; then
  echo "check-service-only.sh: the service-only program links the drawing libraries above" >&2
  exit 1
fi
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
status=0
said="$(cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1)" || status=$?
if [ "$status" -ne 2 ] || [[ "$said" != *"This build has no desktop window: start the service instance with /started_as_service."* ]]; then
  echo "check-service-only.sh: a desktop start ended with $status and said: $said" >&2
  exit 1
fi
echo "service-only program: no drawing library linked; a desktop start says: $said"
