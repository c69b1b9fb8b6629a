#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, only when one is missing. With the argument
# "fuzz" it adds what the fuzz build needs: clang and its libFuzzer runtime. With "service" only what
# the service-only build (preset service-only) needs: no toolkit, no test libraries, no display.
set -euo pipefail
packages=(g++ cmake make pkg-config libssl-dev
  libcairo2-dev libpango1.0-dev fonts-dejavu-core)  # the settings picture, drawn without a display
if [ "${1:-}" != "service" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
    libwxgtk3.2-dev               # the desktop instance's toolkit
    xvfb xauth openbox)           # a virtual display, with title bars, for the desktop tests and screenshots
fi
if [ "${1:-}" = "fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; run as root or install them" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
