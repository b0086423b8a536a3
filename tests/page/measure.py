"""Figures of the page in the real window (not a test: nothing is asserted).
Prints, for RUNS warm starts: the time from starting the program to the first
painted listing of the home folder, the time from the reply of a 10,000-entry
listing to its first paint, and the PSS of the window's processes with that
folder open.

Usage: xvfb-run -a dbus-run-session -- python3 measure.py PROGRAM WORKDIR [RUNS]"""

import os
import statistics
import sys
import time

from harness import Home, Keyring, Window, wait_for


def descendants(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(pid))
        except (OSError, IndexError, ValueError):
            pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def program_pid(program):
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if args and args[0] == program.encode() and b"--automation" in args:
                return int(pid)
    return None


def one_run(program, home):
    window = Window(program, home)
    try:
        painted = wait_for(lambda: window.js(
            "const m = performance.getEntriesByName('lokka-listing-painted')[0];"
            "return m ? performance.timeOrigin + m.startTime : null"), "the first listing")
        first = painted / 1000.0 - window.started
        # How much of it the page's own work took: from its navigation start.
        page = window.js("return performance.getEntriesByName('lokka-listing-painted')[0].startTime")
        marks = len(window.js("return performance.getEntriesByName('lokka-listing-painted')"))
        window.open_local(home.path("big"))
        wait_for(lambda: len(window.js("return performance.getEntriesByName('lokka-listing-painted')")) > marks,
                 "the big folder's paint")
        big = window.js("""const r = performance.getEntriesByName('lokka-listing-reply').pop();
                           const p = performance.getEntriesByName('lokka-listing-painted').pop();
                           return p.startTime - r.startTime""")
        time.sleep(1)
        root = program_pid(program)
        processes = descendants(root) if root else []
        pss = sum(pss_kb(p) for p in processes) / 1024.0
        return first, big, pss, len(processes), page
    finally:
        window.quit()


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    home = Home(workdir)
    keyring = Keyring(home)
    os.makedirs(home.path("big"))
    for i in range(10000):
        open(home.path("big", "f%05d.txt" % i), "wb").close()
    one_run(program, home)  # cold caches: not counted
    results = [one_run(program, home) for _ in range(runs)]
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print("load average: %s" % " ".join(load))
    for label, index, unit in (("start to first painted home listing", 0, "s"),
                               ("10,000-entry reply to paint", 1, "ms"),
                               ("PSS of the window's processes", 2, "MB")):
        values = [r[index] for r in results]
        print("%s: median %.3f %s (min %.3f, max %.3f)" % (label, statistics.median(values), unit, min(values), max(values)))
    print("of that, page load to first painted listing: median %.0f ms" % statistics.median(r[4] for r in results))
    print("processes counted: %d" % results[-1][3])
    keyring.stop()


if __name__ == "__main__":
    main()
