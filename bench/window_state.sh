#!/usr/bin/env bash
# How quickly the window's main loop answers "state" to the page while a
# listing of 100,000 entries, a search of that folder and a copy of a 2 GB
# file run at once, beside the same with nothing running: see
# bench/window_state.py. FS_RESPONSIVE_FILES and FS_RESPONSIVE_BYTES change
# the sizes, as for bench/responsive.sh.
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- env GTK_A11Y=none LANG=ru_RU.UTF-8 \
  /usr/bin/python3 "$(dirname "$0")/window_state.py" "$lokka" "${BENCH_RUNS:-3}" \
  2> >(grep -v "^dbus-daemon\|SpiRegistry" >&2)
