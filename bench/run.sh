#!/usr/bin/env bash
# Prints benchmark figures, each side by side with its reference measured in
# the same run. Expects a build in build/ (scripts/test makes one).
#   bench/run.sh            every benchmark
#   bench/run.sh NAME...    only those (file names in bench/ without .sh)
set -euo pipefail
cd "$(dirname "$0")/.."
export LOKKA_BUILD="${LOKKA_BUILD:-$PWD/build}"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for script in bench/*.sh; do
    name=$(basename "$script" .sh)
    case "$name" in run | timing) ;; *) names+=("$name") ;; esac
  done
fi
for name in "${names[@]}"; do
  echo "== $name"
  bash "bench/$name.sh"
done
