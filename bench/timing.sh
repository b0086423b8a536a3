# Shared by the shell benchmarks (sourced, not run).

now() { date +%s%N; }

# Best of three runs of "$@", in milliseconds, process start included.
best() {
  local best=
  for _ in 1 2 3; do
    local start end
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    local ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
