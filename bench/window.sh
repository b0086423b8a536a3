#!/usr/bin/env bash
# The window, warm, under Xvfb: time from process start to the page's first
# bridge reply (best and median of five after one warm-up run), side by side
# with the first reply of `lokka --stdio` (the same engine without a window);
# and the memory (PSS) of the window's processes once the page has loaded,
# side by side with WebKit's own MiniBrowser showing the same page.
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
  # Sum of PSS (kB) of a process and all its descendants.
  tree_pss() {
    local pids=($1) all=() next
    while [ ${#pids[@]} -gt 0 ]; do
      all+=("${pids[@]}")
      next=()
      for p in "${pids[@]}"; do next+=($(ps -o pid= --ppid "$p" 2>/dev/null || true)); done
      pids=("${next[@]}")
    done
    local total=0 kb
    for p in "${all[@]}"; do
      kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
      total=$((total + ${kb:-0}))
    done
    echo "$total"
  }
  # PSS of the program's tree once its web process has come up and the page
  # has had time to load and settle.
  settled_pss() {
    local pid=$1
    for _ in $(seq 200); do
      pgrep -f WebKitWebProcess >/dev/null && break
      sleep 0.1
    done
    sleep 4
    tree_pss "$pid"
  }
  first_reply() {
    "$LOKKA" --screenshot="$WORK/shot.png" 2>/dev/null | sed -n 's/^first bridge reply: \([0-9]*\) ms.*/\1/p'
  }
  first_reply >/dev/null
  times=()
  for _ in 1 2 3 4 5; do times+=("$(first_reply)"); done
  sorted=($(printf '%s\n' "${times[@]}" | sort -n))
  stdio=()
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    printf '{"id":1,"method":"state"}\n' | "$LOKKA" --stdio | head -1 >/dev/null
    stdio+=($((($(date +%s%N) - start) / 1000000)))
  done
  stdio_sorted=($(printf '%s\n' "${stdio[@]}" | sort -n))
  printf '%-44s %6s ms best, %6s ms median   (%s)\n' "window: start to first bridge reply" \
    "${sorted[0]}" "${sorted[2]}" "${times[*]}"
  printf '%-44s %6s ms best, %6s ms median\n' "--stdio: start to first reply (reference)" \
    "${stdio_sorted[0]}" "${stdio_sorted[2]}"

  "$LOKKA" >/dev/null 2>&1 &
  pid=$!
  pss=$(settled_pss "$pid")
  kill -TERM "$pid"
  wait "$pid" || true
  printf '%-44s %6s MB\n' "window: PSS of all its processes" "$((pss / 1024))"
  if [ -n "$MINIBROWSER" ]; then
    "$MINIBROWSER" "file://$PAGE" >/dev/null 2>&1 &
    pid=$!
    pss=$(settled_pss "$pid")
    kill -TERM "$pid"
    wait "$pid" || true
    printf '%-44s %6s MB\n' "MiniBrowser, same page (reference)" "$((pss / 1024))"
  fi
}

xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c "$(declare -f inner); inner" 2> >(grep -v "^dbus-daemon\|SpiRegistry" >&2)
