#!/usr/bin/env python3
"""The page with large folders, in the real window under Xvfb (run by
bench/page.sh), each figure beside the same one for a 1,000-entry folder:
- a 100,000-entry local folder: from the listing's reply arriving to the
  first frame painted with its rows in the DOM;
- scrolling through it, driven by mouse-wheel clicks sent through xdotool:
  frames per second counted with requestAnimationFrame while it scrolls;
- re-sorting it by the column headings (size, date, name), a type-ahead of a
  name's first letters and select all (Ctrl+A): from the event to the frame
  painted after it;
- a remote folder of 10,000 entries behind a 20 ms proxy in front of a local
  rclone server: from the listing's last byte leaving the proxy to the paint.
Medians of RUNS runs taken in turn. Nothing is asserted.
Usage: page.py PROGRAM [RUNS]"""

import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "page"))
sys.path.insert(0, HERE)

from harness import Window, desktop, wait_for, xdotool  # noqa: E402
from transfers import serve_rclone  # noqa: E402
from delay_proxy import DelayProxy  # noqa: E402

BIG, SMALL, REMOTE_BIG = 100_000, 1_000, 10_000
WORDS = ["отчёт", "report", "фото", "IMG", "договор", "notes", "смета", "backup", "письмо", "draft",
         "Ёлка", "zeta", "архив", "Data", "план", "log"]
EXTS = ["txt", "pdf", "jpg", "png", "docx", "odt", "tar.gz", "mp3", "", "csv"]
NOW = time.time()

# The first frame painted after what the caller did: a frame's callbacks run
# before it is drawn, a task queued from one runs once it is.
PAINTED = "requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));"


def make_folder(path, count, seed):
    """`count` files of varied names, sizes and dates, and a few folders."""
    rng = random.Random(seed)
    os.makedirs(path)
    for i in range(count):
        ext = rng.choice(EXTS)
        name = "%s %d%s" % (rng.choice(WORDS), rng.randrange(1_000_000), "." + ext if ext else "")
        if i % 200 == 0:
            os.mkdir(os.path.join(path, "папка %d" % i))
            continue
        target = os.path.join(path, "%s-%d" % (name, i) if os.path.exists(os.path.join(path, name)) else name)
        fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.ftruncate(fd, rng.randrange(1 << 24))
        os.close(fd)
        stamp = NOW - rng.randrange(3 * 365 * 86400)
        os.utime(target, (stamp, stamp))


def marks(window):
    return len(window.js("return performance.getEntriesByName('lokka-listing-painted')"))


def settled(window):
    """Waits until every listing that arrived has been painted."""
    wait_for(lambda: window.js("return performance.getEntriesByName('lokka-listing-reply').length"
                               " === performance.getEntriesByName('lokka-listing-painted').length"),
             "the last listing's paint", 60)


def last_paint(window):
    """(reply to paint in ms, the paint's wall-clock time in s)."""
    return window.js("""const r = performance.getEntriesByName('lokka-listing-reply').pop();
                        const p = performance.getEntriesByName('lokka-listing-painted').pop();
                        return [p.startTime - r.startTime, (performance.timeOrigin + p.startTime) / 1000]""")


def open_and_time(window, path):
    settled(window)
    before = marks(window)
    window.open_local(path)
    wait_for(lambda: marks(window) > before, "the paint of %s" % path, 60)
    return last_paint(window)[0]


def timed(window, action):
    """Milliseconds from running `action` (JavaScript) to the next painted frame."""
    return window.driver.execute_async_script(
        "const done = arguments[arguments.length - 1]; const t0 = performance.now();\n"
        + action + "\n" + PAINTED)


def sort_by(window, key):
    return timed(window, "document.querySelector('#columns [data-sort=%s]').click();" % key)


def key_script(keys, ctrl=False):
    return """for (const key of %r) {
                  const code = key.length === 1 ? 'Key' + key.toUpperCase() : key;
                  document.activeElement.dispatchEvent(new KeyboardEvent('keydown',
                      {key, code, ctrlKey: %s, bubbles: true, cancelable: true}));
              }""" % (list(keys), "true" if ctrl else "false")


def type_ahead(window):
    """Types the first letters of the last name in the list, with the focus on
    the first: the search runs through most of the list."""
    window.focus_view()
    window.key("End")
    target = window.wait_names(lambda n: n, "the list's end")[-1]
    window.key("Home")
    prefix = target[:4].lower()
    ms = timed(window, key_script(prefix))
    got = window.focused()
    if got is None or not got.lower().startswith(prefix):
        sys.exit("type-ahead went to %r, not to a name starting %r" % (got, prefix))
    return ms


def select_all(window):
    window.focus_view()
    window.key("Escape")
    ms = timed(window, key_script(["a"], ctrl=True))
    count = window.js("return document.querySelectorAll('#view .entry.selected').length")
    if not count:
        sys.exit("Ctrl+A selected nothing")
    window.key("Escape")
    return ms


SCROLL_PROBE = """
window.__frames = [];
const view = document.getElementById('view');
view.scrollTop = 0;
const tick = (t) => { window.__frames.push([t, view.scrollTop]); if (window.__frames.length < 100000) window.__tick = requestAnimationFrame(tick); };
window.__tick = requestAnimationFrame(tick);
"""


def scroll_fps(window, clicks):
    """Frames per second while wheel clicks scroll the list, and the longest
    frame in ms: frames counted from the first that moved to the last."""
    box = window.js("const r = document.getElementById('view').getBoundingClientRect();"
                    "return [r.left + r.width / 2, r.top + r.height / 2]")
    win = xdotool("search", "--onlyvisible", "--name", "Quorvel$").split()
    geometry = xdotool("getwindowgeometry", win[0]).split()
    x0, y0 = [int(v) for v in geometry[geometry.index("Position:") + 1].split(",")]
    xdotool("mousemove", int(x0 + box[0]), int(y0 + box[1]))
    window.js(SCROLL_PROBE)
    time.sleep(0.3)
    xdotool("click", "--repeat", clicks, "--delay", 12, "5")
    time.sleep(0.3)
    frames = window.js("cancelAnimationFrame(window.__tick); return window.__frames")
    moving = [i for i in range(1, len(frames)) if frames[i][1] != frames[i - 1][1]]
    if len(moving) < 10:
        sys.exit("the list did not scroll (%d frames moved)" % len(moving))
    first, last = moving[0] - 1, moving[-1]
    span = frames[last][0] - frames[first][0]
    longest = max(frames[i][0] - frames[i - 1][0] for i in range(first + 1, last + 1))
    return (last - first) * 1000.0 / span, longest


def median(values):
    return statistics.median(values)


def figure(name, ours, ref, unit, aim, fmt="%.0f"):
    print(("figure: %s|" + fmt + " %s|same, 1,000 entries|" + fmt + " %s|%.2f|%s")
          % (name, ours, unit, ref, unit, ours / ref if ref else 0, aim))


LOCAL = (("open", "100,000-entry folder, reply to paint", "ms"),
         ("fps", "scrolling it by the wheel", "fps"),
         ("longest", "longest frame while scrolling", "ms"),
         ("size", "re-sort by size to paint", "ms"),
         ("mtime", "re-sort by date to paint", "ms"),
         ("name", "re-sort by name to paint", "ms"),
         ("typeahead", "type-ahead (4 letters) to paint", "ms"),
         ("selectall", "select all to paint", "ms"))
REMOTE = (("remote", "remote 10,000: last byte to paint", "ms"),
          ("remote-reply", "remote 10,000: reply to paint", "ms"))
FIGURES = {
    "open": ("page: 100,000-entry folder, reply to paint", "<= 300 ms"),
    "fps": ("page: scrolling 100,000 entries", ">= 55 fps"),
    "size": ("page: re-sort 100,000 by size", "<= 150 ms"),
    "mtime": ("page: re-sort 100,000 by date", "<= 150 ms"),
    "name": ("page: re-sort 100,000 by name", "<= 150 ms"),
    "typeahead": ("page: type-ahead in 100,000", "<= 50 ms"),
    "selectall": ("page: select all of 100,000", "<= 50 ms"),
    "remote": ("page: remote 10,000 entries, 20 ms RTT, last byte to paint", "<= 500 ms"),
}


def report(results, runs, rows):
    """Prints one part's medians as soon as it is done: a later part may fail."""
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print("load average: %s; %d runs; medians (big | 1,000 entries), each run's in brackets" % (load, runs))
    for key, label, unit in rows:
        big, small = results[key]
        print("%-40s %8.1f %s | %8.1f %s   [%s]" % (label, median(big), unit, median(small), unit,
                                                   " ".join("%.0f" % v for v in big)), flush=True)
    for key, _, unit in rows:
        if key in FIGURES:
            name, aim = FIGURES[key]
            figure(name, median(results[key][0]), median(results[key][1]), unit, aim,
                   "%.1f" if unit == "fps" else "%.0f")


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with desktop("lokka-page-") as (home, cleanups):
        print("making the folders…", flush=True)
        make_folder(home.path("big"), BIG, 1)
        make_folder(home.path("small"), SMALL, 2)
        data = os.path.join(home.root, "server")
        make_folder(os.path.join(data, "big"), REMOTE_BIG, 3)
        make_folder(os.path.join(data, "small"), SMALL, 4)
        server, port = serve_rclone(data)
        cleanups.append(server.kill)
        proxy = DelayProxy(port, rtt_ms=20)
        via = proxy.start()
        cleanups.append(proxy.stop)

        window = Window(program, home)
        cleanups.append(window.quit)
        results = {k: ([], []) for k in ("open", "fps", "longest", "name", "size", "mtime", "typeahead", "selectall",
                                         "remote", "remote-reply")}

        # The remote folders, through the proxy, first: after many 100,000-entry
        # replies the window's process has crashed in WebKit's JavaScript engine.
        sid = window.call("servers.save", {"name": "Сервер", "url": "http://127.0.0.1:%d/" % via, "user": "bench",
                                           "password": "bench"})
        window.click("#servers .side-item[data-server=\"%s\"]" % sid)
        # (Local folders have the same names: the server's root is known by its crumb.)
        wait_for(lambda: window.js("const c = document.querySelector('.crumb.current'); return c && c.textContent")
                 == "Сервер", "the server's root")
        window.wait_names(lambda n: "big" in n and "small" in n, "the server's folders")
        settled(window)
        for run in range(runs):
            for index, name in ((0, "big"), (1, "small")):
                before = marks(window)
                proxy.moments = []
                # Found and opened in one go: the list may be redrawn between two calls.
                wait_for(lambda: window.js("""const el = [...document.querySelectorAll('#view .entry')]
                                                  .find((e) => e.querySelector('.name').textContent === arguments[0]);
                                              if (el) el.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));
                                              return Boolean(el)""", name), "the remote folder %s" % name)
                wait_for(lambda: marks(window) > before and window.js(
                    "const c = document.querySelector('.crumb.current'); return c && c.textContent") == name,
                    "the remote %s folder's paint" % name, 60)
                settled(window)
                reply, painted = last_paint(window)
                last_byte = max((t for t in proxy.moments if t <= painted), default=None)
                if last_byte is None:
                    sys.exit("no listing bytes passed the proxy before the paint at %.3f (%d writes, %.3f to %.3f)"
                             % (painted, len(proxy.moments), min(proxy.moments, default=0),
                                max(proxy.moments, default=0)))
                results["remote"][index].append((painted - last_byte) * 1000)
                results["remote-reply"][index].append(reply)
                before = marks(window)
                window.focus_view()
                window.key("ArrowLeft", alt=True)
                wait_for(lambda: marks(window) > before, "the server's root again", 60)
                settled(window)
        report(results, runs, REMOTE)

        # Local folders, big and small in turn, from the home.
        window.click("#places .side-item")
        settled(window)
        open_and_time(window, home.path("small"))  # warm-up
        for run in range(runs):
            for index, path in ((0, home.path("big")), (1, home.path("small"))):
                results["open"][index].append(open_and_time(window, path))
                clicks = 120
                fps, longest = scroll_fps(window, clicks)
                results["fps"][index].append(fps)
                results["longest"][index].append(longest)
                # Size and date, and back to names (the second click on a
                # heading turns the order round: each is clicked once).
                for key in ("size", "mtime", "name"):
                    results[key][index].append(sort_by(window, key))
                results["typeahead"][index].append(type_ahead(window))
                results["selectall"][index].append(select_all(window))
            print("run %d done" % (run + 1), flush=True)
        report(results, runs, LOCAL)


if __name__ == "__main__":
    main()
