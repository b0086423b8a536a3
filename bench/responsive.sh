#!/usr/bin/env bash
# How quickly the main loop answers "state" through `lokka --stdio` while a
# listing of 100,000 entries, a search of that folder and a copy of a 2 GB
# file run at once, side by side with the same figure with nothing running.
# Each run starts a fresh process and takes the idle answers first, then the
# busy ones; the figure is the median over BENCH_RUNS (3) runs of each run's
# worst answer. FS_RESPONSIVE_FILES and FS_RESPONSIVE_BYTES change the sizes.
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
count="${FS_RESPONSIVE_FILES:-100000}"
bytes="${FS_RESPONSIVE_BYTES:-2147483648}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/many"
(cd "$work/home/many" && seq -f 'file %.0f.txt' 1 "$count" | xargs -d '\n' touch)
head -c "$bytes" /dev/urandom >"$work/home/big.bin"
env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" LOKKA_SUPPORT="$work/support" \
  DBUS_SESSION_BUS_ADDRESS=disabled: /usr/bin/python3 - "$lokka" "$work/home" "${BENCH_RUNS:-3}" <<'PY'
import json, os, shutil, statistics, subprocess, sys, threading, time

lokka, home, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def reader(proc, replies, lock):
    # The time is taken as the line arrives, and only its id is read: parsing
    # a listing of 100,000 entries here would hold every other thread of this
    # script and count against the replies that come after it. Lines are cut
    # from large reads, as a client of its own would: Python's readline takes
    # a line of 12 MB in thousands of small reads, slower than lokka writes it.
    decoder = json.JSONDecoder()
    stream = proc.stdout.fileno()
    head = b""  # the start of the line read so far, enough for its id
    while True:
        chunk = os.read(stream, 1 << 20)
        if not chunk:
            break
        now = time.monotonic()
        start = 0
        while True:
            end = chunk.find(b"\n", start)
            stop = len(chunk) if end < 0 else end
            head += chunk[start:min(stop, start + 200 - len(head))]
            if end < 0:
                break
            start = end + 1
            if head.startswith(b'{"id":'):
                ident = decoder.raw_decode(head[6:].decode("utf-8", "replace"))[0]
                with lock:
                    replies[ident] = now
            head = b""

def measure(run):
    proc = subprocess.Popen([lokka, "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    sent, replies, lock = {}, {}, threading.Lock()
    threading.Thread(target=reader, args=(proc, replies, lock), daemon=True).start()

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

    target = os.path.join(home, "to-%d" % run)
    os.mkdir(target)
    idle = state_latencies(50)
    send("list", "fs.list", {"path": home + "/many"})
    send("search", "fs.search", {"path": home, "query": "file 9999"})
    send("copy", "fs.copy", {"paths": [home + "/big.bin"], "to": target})
    long = ("list", "search", "copy")
    busy = state_latencies(100000, lambda: not all(k in replies for k in long))
    took = {k: wait(k) * 1000 for k in long}
    proc.stdin.close()
    proc.wait()
    shutil.rmtree(target)
    return busy, idle, took

def line(name, values):
    p99 = sorted(values)[int(len(values) * 0.99)]
    print("%-40s %7.1f ms median %7.1f ms p99 %7.1f ms max   (%d answers)"
          % (name, statistics.median(values), p99, max(values), len(values)))

busy_worst, idle_worst = [], []
for run in range(runs):
    busy, idle, took = measure(run)
    print("run %d (load %s)" % (run + 1, " ".join(open("/proc/loadavg").read().split()[:3])))
    line("state while list, search and copy run", busy)
    line("state with nothing running (reference)", idle)
    print("%-40s %s" % ("list, search, copy took", ", ".join("%.0f ms" % took[k] for k in took)))
    busy_worst.append(max(busy))
    idle_worst.append(max(idle))
ours, reference = statistics.median(busy_worst), statistics.median(idle_worst)
print("worst state under load, median of %d runs: %.1f ms; with nothing running: %.1f ms" % (runs, ours, reference))
print("figure: worst \"state\" while list, search, copy run|%.1f ms|worst \"state\" with nothing running|%.1f ms|%.2f|<= 50 ms"
      % (ours, reference, ours / reference if reference > 0 else float("nan")))
PY
