#!/usr/bin/env python3
"""Uploads and downloads over a network with latency: `lokka --stdio` beside
`rclone copy --transfers 4` (the tool a user would otherwise pick, with as
many files in flight as we have), both through one delaying proxy
(bench/delay_proxy.py) in front of one local rclone WebDAV server.

Sets: SMALL_FILES small files (2,000 unless set; 1 to 16 KiB) and one file of
LARGE_MIB MiB (200 unless set). RTT_MS sets the round trip (20), MBIT an
optional bandwidth cap per direction (none); RCLONE_ONE=1 adds `rclone copy
--transfers 1`. Prints time, requests, requests per file and connections for
every run (opened during it / most open at once, counting those kept from
earlier runs), the ratio to `rclone copy --transfers 4`, and our peak memory.
The large file's figures are medians of BENCH_RUNS (3) runs made in turn.
Every result is checked with diff -r. The last lines, starting "figure:",
are read by bench/run.sh."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from transfers import RCLONE_ENV, Workplace, make_sets  # noqa: E402

SMALL = int(os.environ.get("SMALL_FILES", "2000"))
LARGE_MIB = int(os.environ.get("LARGE_MIB", "200"))
RTT_MS = float(os.environ.get("RTT_MS", "20"))
MBIT = float(os.environ.get("MBIT", "0"))
# rclone copy with one transfer at a time too, as a second reference (slow).
WITH_ONE = os.environ.get("RCLONE_ONE", "0") == "1"
LARGE_RUNS = int(os.environ.get("BENCH_RUNS", "3"))
CLIENTS = ["lokka", "rclone --transfers 4"] + (["rclone --transfers 1"] if WITH_ONE else [])


def rclone_copy(transfers, source, target):
    start = time.monotonic()
    subprocess.run(["rclone", "copy", "--transfers", str(transfers), source, target], check=True,
                   env=RCLONE_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def same_tree(a, b):
    result = subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.DEVNULL)
    return result.returncode == 0


def main():
    with Workplace("lokka-latency-") as place:
        place.serve()
        proxy = place.delay(rtt_ms=RTT_MS, mbit=MBIT)
        remote = place.remote()
        work, data = place.work, place.data
        small, large = make_sets(work, 11, 16, SMALL, LARGE_MIB)
        lokka = place.lokka()
        cap = f", cap {MBIT:g} Mbit/s" if MBIT else ""
        print(f"round trip {RTT_MS:g} ms{cap}; rclone copy with its default checkers")
        print(f"{'set':<20}{'direction':<10}{'client':<22}{'s':>8}{'requests':>10}{'per file':>10}"
              f"{'conns':>9}{'ratio':>8}  methods")
        figures = []
        for name, folder, files in ((f"{SMALL} small files", small, SMALL),
                                    (f"1 file of {LARGE_MIB} MiB", large, 1)):
            leaf = os.path.basename(folder)
            # The large file takes a second or so: the median of runs in turn
            # says more than one.
            repeats = 1 if files > 1 else LARGE_RUNS
            for direction in ("upload", "download"):
                taken = {client: [] for client in CLIENTS}
                for turn in range(repeats):
                    for client in CLIENTS:
                        tag = {"lokka": "ours", "rclone --transfers 1": "r1", "rclone --transfers 4": "r4"}[client]
                        copy = f"{tag}{turn}" if direction == "upload" else f"{tag}0"
                        down = f"{work}/down-{tag}"
                        proxy.reset()
                        if direction == "upload" and client == "lokka":
                            seconds = lokka.transfer("transfer.upload", [folder], copy)
                        elif direction == "upload":
                            seconds = rclone_copy(int(client[-1]), folder, f"{remote}{copy}/{leaf}")
                        elif client == "lokka":
                            os.makedirs(down)
                            seconds = lokka.transfer("transfer.download", [f"{copy}/{leaf}"], down)
                        else:
                            seconds = rclone_copy(int(client[-1]), f"{remote}{copy}/{leaf}", f"{down}/{leaf}")
                        counts = proxy.counts()
                        connections = f"{proxy.connections}/{proxy.most_open}"
                        if direction == "upload":
                            if not same_tree(folder, f"{data}/{copy}/{leaf}"):
                                sys.exit(f"{client} upload of {name} differs from the source")
                        else:
                            if not same_tree(folder, f"{down}/{leaf}"):
                                sys.exit(f"{client} download of {name} differs from the source")
                            shutil.rmtree(down)
                        taken[client].append((seconds, counts, connections))
                runs = []
                for client in CLIENTS:
                    median = sorted(taken[client], key=lambda run: run[0])[len(taken[client]) // 2]
                    runs.append((client,) + median)
                reference = runs[1][1]
                for client, seconds, counts, connections in runs:
                    requests = sum(counts.values())
                    methods = " ".join(f"{m}:{n}" for m, n in sorted(counts.items()))
                    print(f"{name:<20}{direction:<10}{client:<22}{seconds:>8.2f}{requests:>10}"
                          f"{requests / files:>10.2f}{connections:>9}{seconds / reference:>8.2f}  {methods}")
                aim = "<= 0.80" if files > 1 else "<= 1.00"
                figures.append((f"{direction} {name}, {RTT_MS:g} ms RTT", runs[0][1], "rclone copy --transfers 4",
                                reference, aim))
            print(f"peak memory of lokka so far: {lokka.peak_mib():.1f} MiB")
        for label, ours, ref_name, ref, aim in figures:
            print(f"figure: {label}|{ours * 1000:.0f} ms|{ref_name}|{ref * 1000:.0f} ms|{ours / ref:.2f}|{aim}")
        print(f"figure: peak memory, 4 files in flight|{lokka.peak_mib():.1f} MiB|-|-|-|<= 32 MiB")


if __name__ == "__main__":
    main()
