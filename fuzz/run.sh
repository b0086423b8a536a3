#!/usr/bin/env bash
# Runs every fuzz target (or those named) for SECONDS each, at most two at a
# time and at the lowest priority, then prints per target: executions,
# executions per second, processor seconds, corpus size and findings. Each
# target starts from its seeds in fuzz/corpus/<name> (left as they are; what
# the run finds new goes to a scratch copy). Findings are kept in fuzz/findings/.
#   fuzz/run.sh SECONDS [NAME...]
#   fuzz/run.sh 0 [NAME...]     only runs every seed once, as a regression check
#   LOKKA_FUZZ_RUNS=N fuzz/run.sh SECONDS   each target also ends after N executions
# The targets are built in build-fuzz/ (LOKKA_FUZZ_BUILD) with clang.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds="${1:?usage: fuzz/run.sh SECONDS [NAME...]}"
shift
build="${LOKKA_FUZZ_BUILD:-$root/build-fuzz}"
parallel="${LOKKA_FUZZ_PARALLEL:-2}"
max_runs="${LOKKA_FUZZ_RUNS:-}"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  names=(propfind http_date stdio config state_file web_path thumbnail)
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DLOKKA_FUZZ=ON -DLOKKA_TESTS=OFF -DLOKKA_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzz

# A leak is a finding too; a UBSan report ends the run (the build does not recover).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

if [ "$seconds" = 0 ]; then
  failed=0
  for name in "${names[@]}"; do
    if "$build/fuzz/${name}_fuzz" "fuzz/corpus/$name"/* >"$build/fuzz/$name.seeds.log" 2>&1; then
      echo "$name: $(ls "fuzz/corpus/$name" | wc -l) seeds, no finding"
    else
      echo "$name: FAILED on a seed"
      tail -n 40 "$build/fuzz/$name.seeds.log"
      failed=1
    fi
  done
  exit $failed
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p fuzz/findings

run_one() {
  local name=$1
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  cp "fuzz/corpus/$name"/* "$work/$name/corpus/"
  # The timeout is wall-clock time: at the lowest priority on a busy machine
  # a unit of a few milliseconds can wait many seconds for a processor.
  # The processor time it got, beside the wall clock: on a shared machine the two differ.
  local TIMEFORMAT='%U %S'
  {
    time nice -n 19 "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" ${max_runs:+-runs="$max_runs"} -timeout=120 -print_final_stats=1 \
      -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" >"$work/$name/log" 2>&1 || true
  } 2>"$work/$name/cpu"
  cp "$work/$name/artifacts"/* fuzz/findings/ 2>/dev/null || true
}

for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait

printf '%-11s %14s %10s %8s %8s %9s\n' target executions exec/s cpu-s corpus findings
status=0
for name in "${names[@]}"; do
  log="$work/$name/log"
  cp "$log" "$build/fuzz/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  corpus=$(ls "$work/$name/corpus" | wc -l)
  # Slow units are kept for a look but are no finding.
  findings=$(find "$work/$name/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  cpu=$(awk '{ printf "%.0f", $1 + $2 }' "$work/$name/cpu")
  printf '%-11s %14s %10s %8s %8s %9s\n' "$name" "${runs:-?}" "${rate:-?}" "$cpu" "$corpus" "$findings"
  if [ "$findings" -gt 0 ] || [ -z "$runs" ]; then
    status=1
  fi
done
echo "Logs: $build/fuzz/NAME.log; findings (if any): fuzz/findings/"
exit $status
