#!/usr/bin/env bash
# How quickly the main loop answers "state" through `lokka --stdio` while a
# listing of 100,000 entries, a search of that folder and a copy of a 2 GB
# file run at once, side by side with the same figure with nothing running.
# FS_RESPONSIVE_FILES and FS_RESPONSIVE_BYTES change the sizes.
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
count="${FS_RESPONSIVE_FILES:-100000}"
bytes="${FS_RESPONSIVE_BYTES:-2147483648}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/many" "$work/home/to"
(cd "$work/home/many" && seq -f 'file %.0f.txt' 1 "$count" | xargs -d '\n' touch)
head -c "$bytes" /dev/urandom >"$work/home/big.bin"
env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" LOKKA_SUPPORT="$work/support" \
  DBUS_SESSION_BUS_ADDRESS=disabled: /usr/bin/python3 - "$lokka" "$work/home" <<'PY'
import json, statistics, subprocess, sys, threading, time

lokka, home = sys.argv[1], sys.argv[2]
proc = subprocess.Popen([lokka, "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
sent, replies, lock = {}, {}, threading.Lock()

def reader():
    # The time is taken as the line arrives, and only its id is read: parsing
    # a listing of 100,000 entries here would hold every other thread of this
    # script and count against the replies that come after it.
    decoder = json.JSONDecoder()
    for line in proc.stdout:
        now = time.monotonic()
        if line.startswith(b'{"id":'):
            ident = decoder.raw_decode(line[6:200].decode("utf-8", "replace"))[0]
            with lock:
                replies[ident] = now

threading.Thread(target=reader, daemon=True).start()

def send(ident, method, args=None):
    with lock:
        sent[ident] = time.monotonic()
    proc.stdin.write((json.dumps({"id": ident, "method": method, "args": args or {}}) + "\n").encode())
    proc.stdin.flush()

def wait(ident):
    while True:
        with lock:
            if ident in replies:
                return replies[ident] - sent[ident]
        time.sleep(0.001)

def state_latencies(count, running=lambda: True):
    result = []
    for i in range(count):
        if not running():
            break
        ident = "state-%d-%d" % (len(sent), i)
        send(ident, "state")
        result.append(wait(ident) * 1000)
        time.sleep(0.02)
    return result

idle = state_latencies(50)
send("list", "fs.list", {"path": home + "/many"})
send("search", "fs.search", {"path": home, "query": "file 9999"})
send("copy", "fs.copy", {"paths": [home + "/big.bin"], "to": home + "/to"})
long = ("list", "search", "copy")
busy = state_latencies(100000, lambda: not all(k in replies for k in long))
for k in long:
    wait(k)
proc.stdin.close()
proc.wait()
def line(name, values):
    p99 = sorted(values)[int(len(values) * 0.99)]
    print("%-40s %7.1f ms median %7.1f ms p99 %7.1f ms max   (%d answers)"
          % (name, statistics.median(values), p99, max(values), len(values)))
line("state while list, search and copy run", busy)
line("state with nothing running (reference)", idle)
for k in long:
    print("%-40s %7.0f ms" % (k + " took", (replies[k] - sent[k]) * 1000))
PY
