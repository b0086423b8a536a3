#!/usr/bin/env python3
"""The window's side of bench/responsive.sh: in the real window under Xvfb,
the page asks for "state" every 20 ms and times each answer, first with
nothing running, then while a listing of 100,000 entries, a search of that
folder and a copy of a 2 GB file run at once. The three are asked for the
way the page asks, and their answers reach the page (a long one fetched, as
the page fetches it), but the probe leaves them unparsed: what is timed is
the window's main loop and the hand-over to the page, not the page's own
work on a 14 MB answer (bench/page.sh times that). The figure is the median over RUNS runs, each in a fresh
window, of each run's worst answer.
Usage: window_state.py PROGRAM [RUNS]"""

import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "page"))

from harness import Window, desktop  # noqa: E402

COUNT = int(os.environ.get("FS_RESPONSIVE_FILES", "100000"))
BYTES = int(os.environ.get("FS_RESPONSIVE_BYTES", str(2 << 30)))

# Runs in the page. arguments: the three long requests, then the callback.
PROBE = """
const done = arguments[arguments.length - 1];
const lokka = window.webkit.messageHandlers.lokka;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function probe(count, running) {
  const times = [];
  for (let i = 0; i < count && running(); i++) {
    const t0 = performance.now();
    await lokka.postMessage({ method: "state", args: {} });
    times.push(performance.now() - t0);
    await pause(20);
  }
  return times;
}
(async () => {
  const idle = await probe(50, () => true);
  const started = performance.now();
  const took = {};
  const long = arguments[0].map(([name, method, args]) =>
    lokka.postMessage({ method, args }).then(async (text) => {
      if (text.startsWith("@")) {
        // Fetched part by part, as the page's bridge does, and left as bytes.
        const [id, parts] = text.slice(1).split("/");
        for (let part = 0; part < Number(parts); part++) await fetch(`answer/${id}/${part}`).then((r) => r.arrayBuffer());
      }
      took[name] = performance.now() - started;
    }, (error) => { took[name + " failed"] = String((error && error.message) || error); }));
  let running = long.length;
  long.forEach((p) => p.finally(() => running--));
  const busy = await probe(1e6, () => running > 0);
  await Promise.allSettled(long);
  done({ idle, busy, took });
})();
"""


def line(name, values):
    p99 = sorted(values)[int(len(values) * 0.99)]
    print("%-40s %7.1f ms median %7.1f ms p99 %7.1f ms max   (%d answers)"
          % (name, statistics.median(values), p99, max(values), len(values)), flush=True)


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with desktop("lokka-window-state-") as (home, _):
        many = home.path("many")
        os.makedirs(many)
        for i in range(1, COUNT + 1):
            os.close(os.open(os.path.join(many, "file %d.txt" % i), os.O_WRONLY | os.O_CREAT, 0o644))
        big = home.path("big.bin")
        subprocess.run(["head", "-c", str(BYTES), "/dev/urandom"], stdout=open(big, "wb"), check=True)
        busy_worst, idle_worst = [], []
        for run in range(runs):
            target = home.path("to-%d" % run)
            os.mkdir(target)
            window = Window(program, home)
            try:
                window.driver.set_script_timeout(600)
                result = window.driver.execute_async_script(PROBE, [
                    ["list", "fs.list", {"path": many}],
                    ["search", "fs.search", {"path": home.home, "query": "file 9999"}],
                    ["copy", "fs.copy", {"paths": [big], "to": target}]])
            finally:
                window.quit()
            failed = {k: v for k, v in result["took"].items() if k.endswith("failed")}
            if failed:
                sys.exit("a long request failed: %r" % failed)
            with open("/proc/loadavg") as f:
                print("run %d (load %s)" % (run + 1, " ".join(f.read().split()[:3])))
            line("state while list, search and copy run", result["busy"])
            line("state with nothing running (reference)", result["idle"])
            print("%-40s %s" % ("list, search, copy answered after",
                                ", ".join("%.0f ms" % result["took"][k] for k in ("list", "search", "copy"))))
            busy_worst.append(max(result["busy"]))
            idle_worst.append(max(result["idle"]))
            shutil.rmtree(target)
        ours, reference = statistics.median(busy_worst), statistics.median(idle_worst)
        print("worst state under load, median of %d runs: %.1f ms; with nothing running: %.1f ms"
              % (runs, ours, reference))
        print("figure: window, worst \"state\" while list, search, copy run|%.1f ms|"
              "the window, worst \"state\" with nothing running|%.1f ms|%.2f|<= 50 ms"
              % (ours, reference, ours / reference if reference > 0 else float("nan")))


if __name__ == "__main__":
    main()
