"""Dragging with a real mouse, as a person drags: the window runs under a
window manager (metacity) and xdotool presses, moves in steps and releases.
Inside the window an item dragged onto a folder of the list moves there
(one disk), with Ctrl onto a place of the sidebar it is copied, and a drag
over empty space selects with a rubber band; no page text is selected on
the way, and Shift+Tab then leaves the list. The window's title names the
open folder. From a second program, a file dropped on a place of the sidebar
goes to that place, shown while it hovers; a web link is refused without a
word to the page.
Usage: drag_test.py PROGRAM WORKDIR DRAG_SOURCE"""

import os
import subprocess
import time

from harness import JourneyFailed, Window, check, fail, run, wait_for, window_manager, xdotool


class Mouse:
    """The real pointer, placed in the page's own coordinates."""

    def __init__(self, window, wid):
        self.window = window
        geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", wid).split())
        x, y = int(geometry["X"]) + 400, int(geometry["Y"]) + 300
        window.js("""window.__testMove = null;
            document.addEventListener('mousemove', (e) => { window.__testMove = [e.clientX, e.clientY]; }, true);""")
        xdotool("mousemove", x, y)
        client = wait_for(lambda: window.js("return window.__testMove"), "the page to see the pointer")
        self.dx, self.dy = x - client[0], y - client[1]

    def centre(self, script, *args):
        r = wait_for(lambda: self.window.js("const el = (%s); if (!el) return null; const r = el.getBoundingClientRect();"
                                            " return [r.left + r.width / 2, r.top + r.height / 2];" % script, *args),
                     "the element %s %r" % (script, args))
        return int(r[0]) + self.dx, int(r[1]) + self.dy

    def press_and_move(self, start, end, key=None):
        xdotool("mousemove", *start)
        time.sleep(0.1)
        xdotool("mousedown", 1)
        if key:
            xdotool("keydown", key)
        # In steps, as a hand moves: both GTK's drags and the page's need motion.
        for i in range(1, 16):
            xdotool("mousemove", start[0] + (end[0] - start[0]) * i // 15, start[1] + (end[1] - start[1]) * i // 15)
            time.sleep(0.03)

    def nudge(self, point):
        """Moves a pixel back and forth at point: a drag source sends no position
        while the target's last answer is out, and none after, until the
        pointer moves again."""
        self.nudged = not getattr(self, "nudged", False)
        xdotool("mousemove", point[0] + (1 if self.nudged else 0), point[1])

    def release(self, key=None):
        xdotool("mouseup", 1)
        if key:
            xdotool("keyup", key)


ROW = "[...document.querySelectorAll('#view .entry')].find(e => e.querySelector('.name').textContent === arguments[0])"
PLACE = "[...document.querySelectorAll('#places .side-item')].find(e => e.textContent === arguments[0])"


def highlighted(window):
    return window.js("return [...document.querySelectorAll('.drop-target')].map(e => e.id || e.textContent)")


def start_source(program, cleanups, kind, what):
    source = subprocess.Popen([program, kind, what], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cleanups.append(source.kill)
    wid = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^lokka-drag-source$").split(),
                   "the second program's window")[0]
    # Beside the sidebar, above the list: the places stay in sight.
    xdotool("windowmove", "--sync", wid, 1080, 620)
    xdotool("windowactivate", "--sync", wid)
    geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", wid).split())
    return source, (int(geometry["X"]) + int(geometry["WIDTH"]) // 2, int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2)


def journey(program, home, cleanups, extra):
    if not extra or not os.access(extra[0], os.X_OK):
        fail("the drag source program is missing (built as lokka_drag_source)")
    window_manager(cleanups)
    home.write("Входящие/отчёт.txt", "отчёт")
    home.write("Входящие/смета.txt", "смета")
    home.write("Входящие/план.txt", "план")
    os.makedirs(home.path("Входящие", "Архив"))
    os.makedirs(home.path("Documents"))
    home.write("Загружено/письмо.txt", "письмо")

    window = Window(program, home)
    cleanups.append(window.quit)
    # The window's title names the open folder, home as the path bar does.
    def titled(name):
        found = xdotool("search", "--onlyvisible", "--name", "Quorvel$").split()
        return [w for w in found if xdotool("getwindowname", w).strip() == name + " — Quorvel"]
    wait_for(lambda: titled("Домой"), "the window titled «Домой» at home")
    window.open_local(home.path("Входящие"))
    window.wait_names(lambda n: n == ["Архив", "отчёт.txt", "план.txt", "смета.txt"], "the folder to drag in")
    wid = wait_for(lambda: titled("Входящие"), "the window titled by its folder")[0]
    xdotool("windowactivate", "--sync", wid)
    mouse = Mouse(window, wid)

    # A plain drag onto a folder of the list, on one disk: a move.
    mouse.press_and_move(mouse.centre(ROW, "отчёт.txt"), mouse.centre(ROW, "Архив"))
    wait_for(lambda: highlighted(window) and window.js("return %s.classList.contains('drop-target')" % ROW, "Архив"),
             "the folder under the pointer to be marked (marked: %r)" % highlighted(window))
    check(window.js("return getSelection().toString()") == "", "the drag selected page text")
    mouse.release()
    wait_for(lambda: os.path.exists(home.path("Входящие", "Архив", "отчёт.txt")), "the file to move into the folder")
    check(not os.path.exists(home.path("Входящие", "отчёт.txt")), "a drag on one disk copied instead of moving")
    window.wait_names(lambda n: n == ["Архив", "план.txt", "смета.txt"], "the folder after the move")

    # With Ctrl onto a place of the sidebar: a copy.
    mouse.press_and_move(mouse.centre(ROW, "смета.txt"), mouse.centre(PLACE, "Документы"), key="ctrl")
    wait_for(lambda: window.js("return %s.classList.contains('drop-target')" % PLACE, "Документы"), "the place to be marked")
    ghost = window.js("return document.querySelector('.drag-ghost').textContent")
    check(ghost.startswith("Копировать"), "the drag says %r with Ctrl held" % ghost)
    mouse.release(key="ctrl")
    wait_for(lambda: os.path.exists(home.path("Documents", "смета.txt")), "the copy in the place")
    check(os.path.exists(home.path("Входящие", "смета.txt")), "Ctrl made a move")

    # Over empty space: a rubber band selects what it sweeps.
    window.wait_names(lambda n: "смета.txt" in n, "the list after the copy")
    empty = mouse.centre("document.getElementById('statusbar')")
    empty = (empty[0], empty[1] - 60)
    mouse.press_and_move(empty, mouse.centre(ROW, "план.txt"))
    wait_for(lambda: window.js("return document.querySelector('#view .band') !== null"), "the rubber band")
    mouse.release()
    check(sorted(window.selected()) == ["план.txt", "смета.txt"], "the band selected %r" % window.selected())
    check(window.js("return getSelection().toString()") == "", "the band selected page text")

    # After a click in the list, Shift+Tab leaves it for the column headings.
    xdotool("mousemove", *mouse.centre(ROW, "план.txt"))
    xdotool("click", 1)
    wait_for(lambda: window.selected() == ["план.txt"], "the click to select")
    xdotool("key", "--clearmodifiers", "shift+Tab")
    wait_for(lambda: window.js("const a = document.activeElement; return a && a.id !== 'view' && a.closest('#columns') !== null"),
             "Shift+Tab to leave the list (focus on %r)" % window.js("return document.activeElement.id"))

    # A file from another program, dropped on a place: it goes to that place.
    window.js("""window.__testEvents = []; const shown = window.__lokka;
        window.__lokka = (name, payload) => { if (name !== 'state') window.__testEvents.push([name, payload]); return shown(name, payload); };""")
    source, at = start_source(extra[0], cleanups, "link", "https://example.org/страница")
    # A web link first: refused, so the page hears nothing of it.
    mouse.press_and_move(at, mouse.centre("document.getElementById('view')"))
    mouse.release()
    source.kill()
    source.wait()
    source, at = start_source(extra[0], cleanups, "file", home.path("Загружено", "письмо.txt"))
    place = mouse.centre(PLACE, "Документы")
    mouse.press_and_move(at, place)

    def marked():
        mouse.nudge(place)
        return window.js("return %s.classList.contains('drop-target')" % PLACE, "Документы")
    # The page is asked only inside wait_for while the drag lasts: a script
    # run then may fail once and answer on the next try.
    try:
        wait_for(marked, "the place under the pointer to be marked")
    except JourneyFailed as error:
        raise JourneyFailed("%s (events: %r)" % (error, window.js("return window.__testEvents")))
    zone = wait_for(lambda: window.js("return document.getElementById('drop-text').textContent"), "the drop card")
    check("«Документы»" in zone, "the drop card reads %r" % zone)
    mouse.release()
    wait_for(lambda: os.path.exists(home.path("Documents", "письмо.txt")), "the dropped file in the place")
    check(os.path.exists(home.path("Загружено", "письмо.txt")), "a drop from another program moved the file")
    check(not os.path.exists(home.path("Входящие", "письмо.txt")), "the drop also went to the open folder")
    events = window.js("return window.__testEvents")
    names = [e[0] for e in events]
    check(names[0] == "drag" and events[0][1] is True, "the first event is not the file's drag: %r" % events)
    check(names[-2:] == ["drag", "drop"] and events[-1][1] == [home.path("Загружено", "письмо.txt")],
          "the drop's events: %r" % events)
    check(window.driver.current_url.startswith("lokka://app/"), "the web link was followed")
    check(window.js("return document.querySelector('.drop-target') === null && document.getElementById('drop-zone').hidden"),
          "the mark stays after the drop")


run(journey)
