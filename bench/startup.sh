#!/usr/bin/env bash
# `lokka --stdio` from its start to its first reply (a "state" request written
# at once), beside `cat` doing the same with the same line: the cost of
# starting any process here. Median of BENCH_RUNS (15) runs taken in turn.
# For the split, the same echo program is also timed bare, linked to the
# shared libraries `lokka` loads at start (what loading them costs before any
# of our code runs), and linked to those and libcurl, which `lokka` loads only
# for its first request (what that saves).
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cat >"$work/echo.c" <<'C'
#include <stdio.h>
int main(void) {
  char line[256];
  if (fgets(line, sizeof line, stdin)) {
    fputs("{\"id\":1}\n", stdout);
    fflush(stdout);
  }
  return 0;
}
C
# The libraries it names itself; they bring in the rest as lokka's do.
libs=$(readelf -d "$lokka" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/-l:\1/p' | tr '\n' ' ')
cc -O2 "$work/echo.c" -o "$work/echo-bare"
# shellcheck disable=SC2086
cc -O2 "$work/echo.c" -o "$work/echo-all" -Wl,--no-as-needed $libs
# shellcheck disable=SC2086
cc -O2 "$work/echo.c" -o "$work/echo-curl" -Wl,--no-as-needed $libs -lcurl
env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" LOKKA_SUPPORT="$work/support" \
  DBUS_SESSION_BUS_ADDRESS=disabled: BENCH_RUNS="${BENCH_RUNS:-15}" python3 - "$lokka" "$work" <<'PY'
import os, statistics, subprocess, sys, time

def first_reply_ms(command):
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    proc.stdin.write(b'{"id":1,"method":"state"}\n')
    proc.stdin.flush()
    line = proc.stdout.readline()
    took = (time.perf_counter() - start) * 1000
    proc.stdin.close()
    proc.wait()
    if not line.startswith(b'{"id":1'):
        sys.exit("no reply: %r" % line)
    return took

ours, reference = [], []
work = sys.argv[2]
split = {name: [] for name in ("echo-bare", "echo-all", "echo-curl")}
first_reply_ms([sys.argv[1], "--stdio"])  # the files it maps are then in the page cache
for _ in range(int(os.environ["BENCH_RUNS"])):
    ours.append(first_reply_ms([sys.argv[1], "--stdio"]))
    reference.append(first_reply_ms(["cat"]))
    for name, runs in split.items():
        runs.append(first_reply_ms([os.path.join(work, name)]))
o, r = statistics.median(ours), statistics.median(reference)
print("%-40s %7.1f ms median %7.1f ms best" % ("lokka --stdio: start to first reply", o, min(ours)))
print("%-40s %7.1f ms median %7.1f ms best" % ("cat: start to the line back (reference)", r, min(reference)))
for name, label in (("echo-bare", "echo program, bare"), ("echo-all", "  linked to what lokka loads at start"),
                    ("echo-curl", "  linked to that and libcurl")):
    print("%-40s %7.1f ms median %7.1f ms best" % (label, statistics.median(split[name]), min(split[name])))
print("figure: lokka --stdio start to first reply|%.1f ms|cat, start to first line|%.1f ms|%.2f|<= 30 ms" % (o, r, o / r))
PY
