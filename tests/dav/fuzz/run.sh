#!/usr/bin/env bash
# Short fuzz run of the PROPFIND parser and href conversion in a sanitizer
# build (default build-address, made by LOKKA_SANITIZE=address scripts/test).
#   tests/dav/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../../.."
build="${LOKKA_BUILD:-$PWD/build-address}"
seconds="${1:-60}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DLOKKA_SANITIZE=address >/dev/null
fi
cmake --build "$build" --target propfind_fuzz
binary="$build/tests/dav/propfind_fuzz"
corpus=tests/dav/fuzz/corpus
if "$binary" -help=1 2>&1 | grep -q libFuzzer; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$corpus"/* "$work"/
  "$binary" -max_total_time="$seconds" "$work"
else
  "$binary" -seconds="$seconds" "$corpus"/*
fi
