# Shared by the shell benchmarks (sourced, not run).

now() { date +%s%N; }

# Milliseconds of one run of "$@", process start included.
once() {
  local start end
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  echo $(((end - start) / 1000000))
}

# Best of three runs of "$@", in milliseconds, process start included.
best() {
  local best=
  for _ in 1 2 3; do
    local ms
    ms=$(once "$@")
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

# Median of BENCH_RUNS (5) runs of "$@", in milliseconds, process start included.
median() {
  local runs=()
  for _ in $(seq "${BENCH_RUNS:-5}"); do
    runs+=("$(once "$@")")
  done
  printf '%s\n' "${runs[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Median of two commands run in turn, BENCH_RUNS times each, so that a shared
# machine's load falls on both alike. Prints "ours reference" in milliseconds.
side_by_side() {
  local ours_command=$1 reference_command=$2 ours=() reference=()
  for _ in $(seq "${BENCH_RUNS:-5}"); do
    ours+=("$(once $ours_command)")
    reference+=("$(once $reference_command)")
  done
  local pick='{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
  echo "$(printf '%s\n' "${ours[@]}" | sort -n | awk "$pick") $(printf '%s\n' "${reference[@]}" | sort -n | awk "$pick")"
}

# One row for the table bench/run.sh prints at the end:
#   figure NAME OURS_MS REFERENCE_NAME REFERENCE_MS AIM
figure() {
  local name=$1 ours=$2 reference_name=$3 reference=$4 aim=$5
  local ratio
  ratio=$(awk -v a="$ours" -v b="$reference" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  echo "figure: $name|$ours ms|$reference_name|$reference ms|$ratio|$aim"
}
