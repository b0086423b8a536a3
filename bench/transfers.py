#!/usr/bin/env python3
"""Uploads and downloads through `lokka --stdio` against `rclone copy --transfers 1`,
to and from the same local rclone WebDAV server, side by side in one run.

Sets: 2,000 small files (1 to 64 KiB) and one large file (1 GiB unless
LARGE_MIB says otherwise). Prints wall time per direction for both, and the
peak resident memory of our process (VmHWM)."""
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

LOKKA = os.path.join(os.environ.get("LOKKA_BUILD", "build"), "lokka")
SMALL = int(os.environ.get("SMALL_FILES", "2000"))
LARGE_MIB = int(os.environ.get("LARGE_MIB", "1024"))
REPEATS = int(os.environ.get("REPEATS", "3"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


RCLONE_ENV = dict(os.environ, RCLONE_CONFIG="/dev/null")


def serve_rclone(data):
    """A local rclone WebDAV server of `data` (user and password "bench"), once it
    accepts connections: (process, port)."""
    port = free_port()
    server = subprocess.Popen(["rclone", "serve", "webdav", data, "--addr", f"127.0.0.1:{port}",
                               "--user", "bench", "--pass", "bench", "--dir-cache-time", "100ms"],
                              env=RCLONE_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            break
        except OSError:
            time.sleep(0.1)
    return server, port


def rclone_remote(port):
    obscured = subprocess.run(["rclone", "obscure", "bench"], capture_output=True, text=True,
                              env=RCLONE_ENV).stdout.strip()
    return f":webdav,url='http://127.0.0.1:{port}/',user=bench,pass={obscured}:"


def make_sets(work, seed, max_kib, small_files, large_mib):
    """`small_files` files of 1 to `max_kib` KiB and one of `large_mib` MiB under
    work/local: (small folder, large folder)."""
    rng = random.Random(seed)
    small = f"{work}/local/small"
    os.makedirs(small)
    for i in range(small_files):
        with open(f"{small}/f{i:05}.bin", "wb") as f:
            f.write(rng.randbytes(rng.randint(1, max_kib) * 1024))
    large = f"{work}/local/large"
    os.makedirs(large)
    subprocess.run(["dd", "if=/dev/urandom", f"of={large}/big.bin", "bs=1M", f"count={large_mib}"],
                   check=True, stderr=subprocess.DEVNULL)
    return small, large


class Lokka:
    def __init__(self, work):
        env = dict(os.environ, HOME=f"{work}/home", XDG_CONFIG_HOME=f"{work}/config",
                   XDG_DATA_HOME=f"{work}/xdg", LOKKA_SUPPORT=f"{work}/support",
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        self.proc = subprocess.Popen([LOKKA, "--stdio"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env, text=True, bufsize=1)
        self.next = 0

    def call(self, method, args=None):
        self.next += 1
        self.proc.stdin.write(json.dumps({"id": self.next, "method": method, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        while True:
            line = json.loads(self.proc.stdout.readline())
            if line.get("id") == self.next and "event" not in line:
                return line

    def transfer(self, method, paths, to):
        # The tasks of earlier transfers stay on the list for a while.
        earlier = {task["id"] for task in self.call("state")["value"]["tasks"]}
        start = time.monotonic()
        self.call(method, {"server": "S", "paths": paths, "to": to})
        while True:
            tasks = self.call("state")["value"]["tasks"]
            if tasks and tasks[0]["id"] not in earlier and tasks[0]["status"] != "active":
                if tasks[0]["status"] != "done":
                    sys.exit(f"lokka {method} ended {tasks[0]['status']}: {tasks[0]['error']}")
                return time.monotonic() - start
            time.sleep(0.01)

    def peak_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


class Workplace:
    """What each transfer benchmark stands on: a temporary folder, a local
    rclone server of its "server" folder, and on request a delaying proxy in
    front of it and our program with the server saved (through the proxy if
    there is one). Leaving the `with` ends them all and removes the folder."""

    def __init__(self, prefix):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.data = f"{self.work}/server"
        os.makedirs(self.data)
        self.server = self.proxy = self.program = None

    def __enter__(self):
        return self

    def serve(self):
        self.server, self.port = serve_rclone(self.data)
        self.via = self.port

    def delay(self, **options):
        # Here, not at the top: transfers.py itself runs without the proxy.
        from delay_proxy import DelayProxy
        self.proxy = DelayProxy(self.port, **options)
        self.via = self.proxy.start()
        return self.proxy

    def remote(self):
        return rclone_remote(self.via)

    def lokka(self):
        self.program = Lokka(self.work)
        self.program.call("servers.save", {"id": "S", "url": f"http://127.0.0.1:{self.via}/", "user": "bench",
                                           "password": "bench"})
        return self.program

    def __exit__(self, *_):
        if self.program:
            self.program.close()
        if self.proxy:
            self.proxy.stop()
        if self.server:
            self.server.terminate()
            self.server.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def rclone_copy(remote, source, target):
    start = time.monotonic()
    subprocess.run(["rclone", "copy", "--transfers", "1", "--checkers", "1", source, target],
                   check=True, env=dict(os.environ, RCLONE_CONFIG="/dev/null"), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    with Workplace("lokka-bench-") as place:
        place.serve()
        remote = place.remote()
        small, large = make_sets(place.work, 7, 64, SMALL, LARGE_MIB)
        lokka = place.lokka()
        print(f"{'set':<22}{'direction':<10}{'lokka s':>10}{'rclone s':>10}{'ratio':>8}   (median of {REPEATS})")
        figures = []
        for name, folder in ((f"{SMALL} small files", small), (f"1 file of {LARGE_MIB} MiB", large)):
            leaf = os.path.basename(folder)
            times = {"upload": ([], []), "download": ([], [])}
            for run in range(REPEATS):
                ours_up = lokka.transfer("transfer.upload", [folder], f"ours{run}")
                ref_up = rclone_copy(remote, folder, f"{remote}ref{run}/{leaf}")
                down = f"{place.work}/down-ours"
                os.makedirs(down, exist_ok=True)
                ours_down = lokka.transfer("transfer.download", [f"ours{run}/{leaf}"], down)
                ref_down = rclone_copy(remote, f"{remote}ref{run}/{leaf}", f"{place.work}/down-ref")
                for direction, ours, ref in (("upload", ours_up, ref_up), ("download", ours_down, ref_down)):
                    times[direction][0].append(ours)
                    times[direction][1].append(ref)
                shutil.rmtree(down)
                shutil.rmtree(f"{place.work}/down-ref")
                shutil.rmtree(f"{place.data}/ours{run}")
                shutil.rmtree(f"{place.data}/ref{run}")
            for direction, (ours_runs, ref_runs) in times.items():
                ours, ref = statistics.median(ours_runs), statistics.median(ref_runs)
                print(f"{name:<22}{direction:<10}{ours:>10.2f}{ref:>10.2f}{ours / ref:>8.2f}")
                aim = "<= 1.00" if direction == "upload" and folder == large else "-"
                figures.append(f"figure: {direction} of {name} via lokka --stdio|{ours * 1000:.0f} ms|"
                               f"rclone copy --transfers 1|{ref * 1000:.0f} ms|{ours / ref:.2f}|{aim}")
        print(f"peak memory of lokka: {lokka.peak_mib():.1f} MiB")
        print("\n".join(figures))


if __name__ == "__main__":
    main()
