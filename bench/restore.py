#!/usr/bin/env python3
"""Restoring a backup job's copy through `lokka --stdio` beside `rclone copy`
of the same folder from the same local rclone WebDAV server, in one run.

The set: 5,000 small files (1 to 16 KiB) in 500 folders, backed up once by
the job. Then, repeated in turn: the whole copy into an empty folder by both
(every file's bytes and modification time checked), and a restore onto the
sources with every other file deleted there, which must bring back exactly
that half and skip the rest."""
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from transfers import RCLONE_ENV, Workplace  # noqa: E402

FILES = int(os.environ.get("RESTORE_FILES", "5000"))
FOLDERS = int(os.environ.get("RESTORE_FOLDERS", "500"))
REPEATS = int(os.environ.get("REPEATS", "3"))


def make_tree(root, seed):
    rng = random.Random(seed)
    paths = []
    for i in range(FILES):
        folder = i % FOLDERS
        path = f"{root}/d{folder // 50:02}/s{folder % 50:02}/f{i:05}.bin"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(rng.randbytes(rng.randint(1, 16) * 1024))
        paths.append(path)
    return paths


def wait_job(lokka, ready):
    while True:
        for job in lokka.call("state")["value"]["backups"]:
            if job["id"] == "J" and ready(job):
                return job
        time.sleep(0.02)


def restore(lokka, args):
    """Seconds until the restore's report, and the report."""
    start = time.monotonic()
    reply = lokka.call("backup.restore", dict(args, id="J"))
    if "value" not in reply:
        sys.exit(f"backup.restore refused: {reply}")
    task = reply["value"]["task"]
    job = wait_job(lokka, lambda j: j.get("restore", {}).get("task") == task and not j["restore"]["running"])
    return time.monotonic() - start, job["restore"]


def same_files(a, b, times_of=None):
    """The trees hold the same files with the same bytes (and, given
    `times_of`, each file in `a` has that tree's modification time)."""
    if subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.DEVNULL).returncode != 0:
        return False
    if times_of is None:
        return True
    for folder, _, names in os.walk(a):
        for name in names:
            path = os.path.join(folder, name)
            twin = os.path.join(times_of, os.path.relpath(path, a))
            if int(os.stat(path).st_mtime) != int(os.stat(twin).st_mtime):
                return False
    return True


def main():
    with Workplace("lokka-restore-") as place:
        work, data = place.work, place.data
        place.serve()
        remote = place.remote()
        source = f"{work}/home/Docs"
        paths = make_tree(source, 11)
        lokka = place.lokka()
        lokka.call("backup.save", {"id": "J", "server": "S", "remote": "Backups", "sources": [source]})
        lokka.call("backup.run", {"id": "J"})
        backed = wait_job(lokka, lambda j: not j["running"] and "report" in j)
        if backed["report"].get("uploaded") != FILES:
            sys.exit(f"the backup ended with {backed['report']}")
        copy = f"{data}/Backups/Docs"

        ours_runs, ref_runs, half_runs = [], [], []
        half = paths[::2]
        half_bytes = sum(os.path.getsize(p) for p in half)
        for run in range(REPEATS):
            ours = f"{work}/ours{run}"
            os.makedirs(ours)
            seconds, report = restore(lokka, {"to": ours})
            if report["restored"] != FILES or report["failed"] or not same_files(f"{ours}/Docs", source, copy):
                sys.exit(f"lokka's restore differs: {report}")
            ours_runs.append(seconds)

            ref = f"{work}/ref{run}"
            start = time.monotonic()
            subprocess.run(["rclone", "copy", f"{remote}Backups/Docs", f"{ref}/Docs"], check=True, env=RCLONE_ENV,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ref_runs.append(time.monotonic() - start)
            if not same_files(f"{ref}/Docs", source, copy):
                sys.exit("rclone's copy differs")
            shutil.rmtree(ours)
            shutil.rmtree(ref)

            for path in half:
                os.remove(path)
            seconds, report = restore(lokka, {})
            if (report["restored"], report["skipped"], report["failed"], report["bytes"]) != (
                    len(half), FILES - len(half), 0, half_bytes) or report["conflicts"]:
                sys.exit(f"restoring half onto the sources: {report}")
            if not same_files(source, copy):
                sys.exit("the sources differ from the copy after the restore")
            half_runs.append(seconds)

        ours, ref, back = (statistics.median(r) for r in (ours_runs, ref_runs, half_runs))
        print(f"{FILES} files in {FOLDERS} folders (median of {REPEATS}):")
        print(f"  restore into a folder: lokka {ours:.2f} s, rclone copy {ref:.2f} s, ratio {ours / ref:.2f}")
        print(f"  half of them gone from the sources: lokka {back:.2f} s, {len(half)} restored "
              f"({half_bytes / 1048576:.1f} MiB), {FILES - len(half)} skipped")
        print(f"peak memory of lokka: {lokka.peak_mib():.1f} MiB")
        print(f"figure: restore of {FILES} files in {FOLDERS} folders via lokka --stdio|{ours * 1000:.0f} ms|"
              f"rclone copy|{ref * 1000:.0f} ms|{ours / ref:.2f}|<= 1.00")


if __name__ == "__main__":
    main()
