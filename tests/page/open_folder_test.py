"""The window as the desktop's file manager: `lokka FOLDER` opens that
folder, a file opens its folder with the file selected, and a second start
hands its folder to the window already open. Files show the desktop's
pictures of their types."""

import os
import subprocess

from harness import Window, check, run, wait_for, xdotool


def folder_windows():
    """The titles of the windows showing a folder (xdotool matches only ASCII
    in this locale, so the names are compared here)."""
    titles = [xdotool("getwindowname", w).strip() for w in xdotool("search", "--name", "Quorvel$").split()]
    return [t for t in titles if t.endswith(" — Quorvel")]


def title_is(text):
    return lambda: text in folder_windows()


def journey(program, home, cleanups, _):
    home.write("Отчёты/report.pdf", "%PDF-1.4\n")
    home.write("Отчёты/photos.zip", "PK\x03\x04")
    home.write("Отчёты/notes.txt", "notes")
    home.write("Отчёты/blob.qqqzzz", "?")
    home.write("Отчёты/Архив/old.txt", "old")
    home.write("Письма/letter.txt", "letter")

    # A file given: its folder opens at once, with the file selected.
    window = Window(program, home, [home.path("Отчёты", "notes.txt")])
    wait_for(lambda: window.js("const c = document.querySelector('.crumb.current'); return c && c.textContent")
             == "Отчёты", "the file's folder to open at start")
    check(window.selected() == ["notes.txt"], "selected at start: %r" % window.selected())
    check(window.focused() == "notes.txt", "focused at start: %r" % window.focused())

    # The theme's pictures of the types: each its own, the unknown keeps the page's.
    def icons():
        return window.js("""const out = {};
            for (const e of document.querySelectorAll('#view .entry')) {
              const name = e.querySelector('.name').textContent;
              const i = e.querySelector('.icon');
              out[name] = i.classList.contains('type-icon') ? getComputedStyle(i).maskImage : i.tagName;
            }
            return out""")
    wait_for(lambda: all("type-icon" in str(icons().get(n)) for n in ("report.pdf", "photos.zip", "notes.txt")),
             "the type pictures of a PDF, an archive and a text file")
    shown = icons()
    check(len({shown["report.pdf"], shown["photos.zip"], shown["notes.txt"]}) == 3, "type pictures: %r" % shown)
    check(shown["blob.qqqzzz"] == "svg" and shown["Архив"] == "svg", "unknown type and folder: %r" % shown)
    pictures = window.js("""return Promise.all(['x.pdf', 'x.zip', 'x.txt'].map(async (n) => {
        const r = await fetch('/type-icon?n=' + encodeURIComponent(n));
        const bytes = new Uint8Array(await r.arrayBuffer());
        return [r.status, r.headers.get('content-type'), btoa(String.fromCharCode(...bytes))];
      }))""")
    check(all(p[0] == 200 and p[1] in ("image/png", "image/svg+xml") and p[2] for p in pictures)
          and len({p[2] for p in pictures}) == 3, "three different pictures: %r" % [p[:2] for p in pictures])
    missing = window.js("return fetch('/type-icon?n=x.qqqzzz').then(r => r.ok, () => 'refused')")
    check(missing in (False, "refused"), "an unknown type has no picture: %r" % missing)
    window.quit()

    # A window already open takes the folder a second start gives, and the
    # second start ends at once.
    environment = dict(os.environ, **home.environment())
    first = subprocess.Popen([program, home.path("Письма")], env=environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cleanups.append(first.kill)
    wait_for(title_is("Письма — Quorvel"), "the first window in the folder it was given", timeout=60)
    second = subprocess.run([program, home.path("Отчёты", "Архив")], env=environment, timeout=60,
                            capture_output=True, text=True)
    check(second.returncode == 0, "the second start ended with %d: %s" % (second.returncode, second.stderr))
    wait_for(title_is("Архив — Quorvel"), "the running window to open the folder the second start gave")
    check(first.poll() is None, "the first window still runs")
    check(folder_windows() == ["Архив — Quorvel"], "one window, not two: %r" % folder_windows())
    first.terminate()
    first.wait(timeout=30)


if __name__ == "__main__":
    run(journey)
