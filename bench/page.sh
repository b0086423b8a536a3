#!/usr/bin/env bash
# The page with 100,000-entry folders in the real window, under Xvfb and a
# D-Bus session of its own: see bench/page.py.
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- env GTK_A11Y=none LANG=ru_RU.UTF-8 \
  /usr/bin/python3 "$(dirname "$0")/page.py" "$lokka" "${RUNS:-5}" 2> >(grep -v "^dbus-daemon\|SpiRegistry" >&2)
