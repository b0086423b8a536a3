#!/usr/bin/env bash
# Prints benchmark figures, each side by side with its reference measured in
# the same run, and at the end one table of every figure: ours, the reference,
# the ratio and the aim. Expects a build in build/ (scripts/test makes one).
#   bench/run.sh            every benchmark
#   bench/run.sh NAME...    only those (file names in bench/ without .sh)
# The machine's load is printed with the table: figures from a busy machine
# say less, which is why the benchmarks take medians of runs made in turn.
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
figures=$(mktemp)
output=$(mktemp)
trap 'rm -f "$figures" "$output"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for name in "${names[@]}"; do
  echo "== $name"
  bash "bench/$name.sh" | tee "$output"
  sed -n 's/^figure: //p' "$output" >>"$figures"
done
echo
echo "== figures (load average before: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores)"
{
  echo "figure|ours|reference|reference's figure|ratio|aim"
  cat "$figures"
} | column -t -s '|'
