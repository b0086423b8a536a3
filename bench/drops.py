#!/usr/bin/env python3
"""A large download whose connection drops twice, at 30 % and 70 % of the
file: `lokka --stdio` beside `rclone copy` under the same drops, through
the delaying proxy (bench/delay_proxy.py, 20 ms round trip unless RTT_MS
says otherwise) in front of one local rclone WebDAV server.

The file is DROP_MIB MiB (1024 unless set). Prints each client's time, the
bytes the server sent through the proxy (what the drops cost: a download
that starts over fetches the part before the drop again) and whether the
result is the file byte for byte. The last lines, starting "figure:", are
read by bench/run.sh."""
import filecmp
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from transfers import RCLONE_ENV, Workplace  # noqa: E402

MIB = int(os.environ.get("DROP_MIB", "1024"))
RTT_MS = float(os.environ.get("RTT_MS", "20"))


def main():
    with Workplace("lokka-drops-") as place:
        work, data = place.work, place.data
        os.makedirs(f"{data}/big")
        subprocess.run(["dd", "if=/dev/urandom", f"of={data}/big/big.bin", "bs=1M", f"count={MIB}"],
                       check=True, stderr=subprocess.DEVNULL)
        size = MIB << 20
        place.serve()
        proxy = place.delay(rtt_ms=RTT_MS)
        remote = place.remote()
        lokka = place.lokka()
        print(f"{MIB} MiB download, round trip {RTT_MS:g} ms, cut at 30 % and 70 % of the file")
        print(f"{'client':<14}{'s':>8}{'MiB fetched':>13}{'x file':>8}{'conns':>7}  result")
        runs = []
        for client in ("lokka", "rclone copy"):
            down = f"{work}/down"
            os.makedirs(down)
            proxy.reset()
            proxy.drop_at([size * 3 // 10, size * 7 // 10])
            start = time.monotonic()
            if client == "lokka":
                # Retry waits of 1 s and 3 s, as a user meets them.
                lokka.transfer("transfer.download", ["big/big.bin"], down)
            else:
                subprocess.run(["rclone", "copy", f"{remote}big/big.bin", down], env=RCLONE_ENV,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            seconds = time.monotonic() - start
            got = f"{down}/big.bin"
            same = os.path.exists(got) and filecmp.cmp(got, f"{data}/big/big.bin", shallow=False)
            print(f"{client:<14}{seconds:>8.2f}{proxy.served / (1 << 20):>13.1f}{proxy.served / size:>8.2f}"
                  f"{proxy.connections:>7}  {'identical' if same else 'DIFFERS OR MISSING'}")
            runs.append((seconds, proxy.served, same))
            shutil.rmtree(down)
        (ours, ours_bytes, ours_same), (ref, ref_bytes, _) = runs
        if not ours_same:
            sys.exit("lokka's download differs from the file")
        print(f"figure: {MIB} MiB download cut twice, {RTT_MS:g} ms RTT|{ours * 1000:.0f} ms|rclone copy|"
              f"{ref * 1000:.0f} ms|{ours / ref:.2f}|-")
        print(f"figure: bytes fetched for it|{ours_bytes / size:.2f} x file|rclone copy|"
              f"{ref_bytes / size:.2f} x file|{ours_bytes / ref_bytes:.2f}|<= 1.10 x file")


if __name__ == "__main__":
    main()
