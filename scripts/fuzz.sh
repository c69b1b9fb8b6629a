#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, the fuzz preset) and runs each one over its seed corpus in
# fuzz/corpus/<target>/ for the given number of runs (default 100000). New inputs go to
# build/fuzz/corpus/<target>/, an input that breaks a target to build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
runs="${1:-100000}"

bash scripts/install-deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${ZORVIK_JOBS:-4}" >/dev/null

# The targets run in a folder of their own: nothing they log or write lands in the tree.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/artifacts
failed=0
for seeds in fuzz/corpus/*/; do
  target="$(basename "$seeds")"
  mkdir -p "build/fuzz/corpus/$target"
  log="build/fuzz/$target.log"
  if (cd "$work" && "$root/build/fuzz/fuzz/fuzz_$target" -runs="$runs" -max_len=8192 \
        -artifact_prefix="$root/build/fuzz/artifacts/$target-" \
        "$root/build/fuzz/corpus/$target" "$root/$seeds") >"$log" 2>&1; then
    echo "fuzz $target: $runs runs passed, $(ls "build/fuzz/corpus/$target" | wc -l) inputs in build/fuzz/corpus/$target"
  else
    echo "fuzz $target: FAILED (see $log)" >&2
    tail -n 30 "$log" >&2
    failed=1
  fi
done
exit "$failed"
