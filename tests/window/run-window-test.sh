#!/usr/bin/env bash
# Starts the real program twice under Xvfb with its own D-Bus session and a
# test page, and fails with a plain message where this machine cannot show a
# web view. Usage: run-window-test.sh LOKKA RESOURCES SCREENSHOT SESSION_MANAGER
# (SESSION_MANAGER: the fake one that records what keeps the computer awake)
set -uo pipefail
lokka=$1
resources=$2
screenshot=$3
sessionManager=$4

source "$(dirname "$0")/window-test-env.sh"

home=$(mktemp -d)
# WebKit's helper processes may still be writing their caches as they exit.
cleanUp() { for _ in $(seq 50); do rm -rf "$home" 2>/dev/null && return; sleep 0.1; done; rm -rf "$home"; }
trap cleanUp EXIT
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"

run() {
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" LOKKA_SUPPORT="$home/support" LOKKA_RESOURCES="$resources" GTK_A11Y=none \
    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
    "$sessionManager" "$home/inhibits" "$lokka" --self-test "$@" >"$home/out" 2>"$home/err"
  status=$?
  cat "$home/out"
  if [ "$status" -ne 0 ]; then
    grep -v '^dbus-daemon\[' "$home/err" >&2
    case $status in
      3) fail "the test page gave no verdict: the web view did not load or run the page (output above)" ;;
      1) fail "checks of the window failed (listed above)" ;;
      *) fail "the window could not run a web view here (exit status $status; output above)" ;;
    esac
  fi
}

expect() {
  grep -qF -- "$1" "$home/out" || fail "expected \"$1\" in the output"
}

# The test page's copies took the activity (idle and suspend) with their
# reason, and every hold taken was given back.
expectActivityReleased() {
  grep -q "^Inhibit [0-9]* flags=12 app=.* reason=Копирование файлов$" "$home/inhibits" ||
    fail "no copy kept the computer awake: $(cat "$home/inhibits")"
  local taken released
  taken=$(sed -n 's/^Inhibit \([0-9]*\) .*/\1/p' "$home/inhibits" | sort)
  released=$(sed -n 's/^Uninhibit \([0-9]*\)$/\1/p' "$home/inhibits" | sort)
  [ "$taken" = "$released" ] || fail "holds taken and given back differ: $(cat "$home/inhibits")"
}

rm -f "$screenshot"
run --screenshot="$screenshot"
expect "window frame at start: 1160x780 maximized=0"
expect "test page run 2:"
expectActivityReleased
[ -s "$screenshot" ] || fail "no screenshot at $screenshot"

# The frame the first run left behind is the second run's start. A name, which
# the window does not take yet, is no reason to refuse the start.
run --inspect "$home"
expect "window frame at start: 1000x700 maximized=0"
echo "PASS"
