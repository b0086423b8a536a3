#!/usr/bin/env bash
# The window, warm, under Xvfb: time from process start to the page's first
# bridge reply and to its first folder on screen (best and median of five
# after one warm-up run), side by side with the first reply of `lokka --stdio`
# (the same engine without a window); and the memory (PSS) of the window's
# processes once the page has loaded (median of three), side by side with
# WebKit's own MiniBrowser showing the same page, measured in turn. PSS shares
# a library's pages among every process that maps it: other WebKit programs
# running at the same time lower both figures.
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
work=$(mktemp -d)
cleanUp() { for _ in $(seq 50); do rm -rf "$work" 2>/dev/null && return; sleep 0.1; done; }
trap cleanUp EXIT
mkdir -p "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export LOKKA_SUPPORT="$work/support" GTK_A11Y=none LOKKA="$lokka" WORK="$work"
minibrowser=$(ls /usr/lib/*/webkitgtk-6.0/MiniBrowser 2>/dev/null | head -1 || true)
export MINIBROWSER="$minibrowser" PAGE="$(cd "$(dirname "$lokka")" && pwd)/resources/web/index.html"

# Runs inside one X server and one D-Bus session, so every run after the
# first is warm.
inner() {
  set -euo pipefail
  # A process and all its descendants.
  tree() {
    local pids=($1) next
    while [ ${#pids[@]} -gt 0 ]; do
      printf '%s\n' "${pids[@]}"
      next=()
      for p in "${pids[@]}"; do next+=($(ps -o pid= --ppid "$p" 2>/dev/null || true)); done
      pids=("${next[@]}")
    done
  }
  # Sum of PSS (kB) of a process and all its descendants.
  tree_pss() {
    local total=0 kb
    for p in $(tree "$1"); do
      kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
      total=$((total + ${kb:-0}))
    done
    echo "$total"
  }
  # PSS of the program's tree once its own web process has come up and the
  # page has had time to load and settle.
  settled_pss() {
    local pid=$1
    for _ in $(seq 200); do
      tree "$pid" | xargs -r ps -o comm= -p 2>/dev/null | grep -q WebKitWebProces && break
      sleep 0.1
    done
    sleep 4
    tree_pss "$pid"
  }
  median() { printf '%s\n' "$@" | sort -n | sed -n "$(((${#@} + 1) / 2))p"; }
  # The ms figures one start prints: "first bridge reply" and "first folder painted".
  started() { "$LOKKA" --screenshot="$WORK/shot.png" 2>/dev/null; }
  started >/dev/null
  replies=() painted=()
  for _ in 1 2 3 4 5; do
    out=$(started)
    replies+=("$(sed -n 's/^first bridge reply: \([0-9]*\) ms.*/\1/p' <<<"$out")")
    painted+=("$(sed -n 's/^first folder painted: \([0-9]*\) ms.*/\1/p' <<<"$out")")
  done
  stdio=()
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    printf '{"id":1,"method":"state"}\n' | "$LOKKA" --stdio | head -1 >/dev/null
    stdio+=($((($(date +%s%N) - start) / 1000000)))
  done
  reply=$(median "${replies[@]}")
  shown=$(median "${painted[@]}")
  headless=$(median "${stdio[@]}")
  printf '%-44s %6s ms best, %6s ms median   (%s)\n' "window: start to first bridge reply" \
    "$(printf '%s\n' "${replies[@]}" | sort -n | head -1)" "$reply" "${replies[*]}"
  printf '%-44s %6s ms best, %6s ms median   (%s)\n' "window: start to first folder painted" \
    "$(printf '%s\n' "${painted[@]}" | sort -n | head -1)" "$shown" "${painted[*]}"
  printf '%-44s %6s ms best, %6s ms median\n' "--stdio: start to first reply (reference)" \
    "$(printf '%s\n' "${stdio[@]}" | sort -n | head -1)" "$headless"

  ours=() theirs=()
  for _ in 1 2 3; do
    "$LOKKA" >/dev/null 2>&1 &
    pid=$!
    ours+=("$(settled_pss "$pid")")
    kill -TERM "$pid"
    wait "$pid" || true
    if [ -n "$MINIBROWSER" ]; then
      "$MINIBROWSER" "file://$PAGE" >/dev/null 2>&1 &
      pid=$!
      theirs+=("$(settled_pss "$pid")")
      kill -TERM "$pid"
      wait "$pid" || true
    fi
  done
  pss=$(($(median "${ours[@]}") / 1024))
  printf '%-44s %6s MB   (%s kB)\n' "window: PSS of all its processes" "$pss" "${ours[*]}"
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
  echo "figure: window start to first bridge reply|$reply ms|lokka --stdio, start to first reply|$headless ms|$(ratio "$reply" "$headless")|<= 500 ms"
  echo "figure: window start to first folder painted|$shown ms|lokka --stdio, start to first reply|$headless ms|$(ratio "$shown" "$headless")|<= 700 ms"
  if [ ${#theirs[@]} -gt 0 ]; then
    reference=$(($(median "${theirs[@]}") / 1024))
    printf '%-44s %6s MB   (%s kB)\n' "MiniBrowser, same page (reference)" "$reference" "${theirs[*]}"
    echo "figure: window PSS, all its processes|$pss MB|MiniBrowser, same page|$reference MB|$(ratio "$pss" "$reference")|<= 200 MB"
  fi
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c "$(declare -f inner); inner" 2> >(grep -v "^dbus-daemon\|SpiRegistry" >&2)
