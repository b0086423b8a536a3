"""The window at its smallest, 420 × 620: every toolbar action can be
reached (the rarer ones through «⋮»), the path bar keeps its room, the
sidebar opens as a drawer whose «+» nothing covers, a job's page fits, and
the dialogs keep their buttons in sight; a new folder with a taken name
keeps its dialog open, with the message under the name; a long name in the
grid wraps between words.
Usage: narrow_test.py PROGRAM WORKDIR"""

import os

from harness import Window, check, run, wait_for

LONG_NAME = "Годовой отчёт об успехах команды.txt"
RECT = "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, r.width, r.height];"


def rect(window, css):
    el = wait_for(lambda: window.js("return document.querySelector(arguments[0])", css), css)
    return window.js(RECT, el)


def inside(window, css, what):
    """The element is drawn, whole, inside the window."""
    w, h = window.js("return [innerWidth, innerHeight]")
    r = rect(window, css)
    check(r[4] > 0 and r[5] > 0 and r[0] >= 0 and r[1] >= 0 and r[2] <= w + 0.5 and r[3] <= h + 0.5,
          "%s lies outside the %dx%d window: %r" % (what, w, h, r))
    return r


def reachable(window, css, what):
    """Inside the window and the topmost thing at its middle: a click there reaches it."""
    r = inside(window, css, what)
    hit = window.js("const el = document.elementFromPoint(arguments[1], arguments[2]);"
                    " return el !== null && document.querySelector(arguments[0]).contains(el);",
                    css, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
    check(hit, "%s is covered at its middle by %s" % (what, window.js(
        "const el = document.elementFromPoint(arguments[0], arguments[1]); return el ? el.outerHTML.slice(0, 80) : null",
        (r[0] + r[2]) / 2, (r[1] + r[3]) / 2)))


def dialog_buttons(window, what):
    wait_for(lambda: window.js("return document.querySelector('dialog[open]') !== null"), what)
    for i in range(window.js("return document.querySelectorAll('dialog[open] .dialog-buttons button').length")):
        reachable(window, "dialog[open] .dialog-buttons button:nth-child(%d)" % (i + 1), "a button of %s" % what)


def close_dialog(window):
    # As Esc does: the dialog's cancel.
    window.js("document.querySelector('dialog[open]').dispatchEvent(new Event('cancel', {cancelable: true}))")
    wait_for(lambda: window.js("return document.querySelector('dialog[open]') === null"), "the dialog to close")


def journey(program, home, cleanups, _):
    for name in ("Documents", "Downloads", "Pictures", "Videos", "Music", "Desktop", "Отчёты"):
        os.makedirs(home.path(name))
    home.write("Заметки.txt", "текст")
    home.write(LONG_NAME, "")
    home.write(".скрытое", "")

    window = Window(program, home)
    cleanups.append(window.quit)
    for i in range(8):
        window.call("backup.save", {"id": "J%d" % i, "name": "Задание номер %d с длинным названием" % (i + 1),
                                    "server": "нет", "sources": [home.path("Documents")]})
    window.driver.set_window_size(420, 620)
    wait_for(lambda: window.js("return innerWidth") <= 420, "the window at 420 px")
    window.wait_names(lambda n: "Заметки.txt" in n, "the home folder")

    # The toolbar: what is shown fits, and the path bar keeps room.
    for css in ("#toggle-sidebar", "#go-back", "#go-forward", "#go-up", "#more-actions"):
        reachable(window, css, css)
    path = inside(window, "#pathbar", "the path bar")
    check(path[4] >= 120, "the path bar has %d px" % path[4])
    check(not window.js("return [...document.querySelectorAll('.toolbar button, .toolbar input')]"
                        ".some(b => { const r = b.getBoundingClientRect(); return r.width > 0 && r.right > innerWidth; })"),
          "a toolbar control lies past the right edge")

    # The rarer actions, in «⋮»: shown whole, and they work.
    window.click("#more-actions")
    items = wait_for(lambda: window.js("return [...document.querySelectorAll('.menu-item')].map(e => e.firstChild.textContent)"),
                     "the «⋮» menu")
    for wanted in ("Поиск", "Значки", "Показать скрытые файлы", "Создать папку", "Передачи", "Клавиши", "Настройки"):
        check(wanted in items, "«⋮» has no %r: %r" % (wanted, items))
    inside(window, ".menu", "the «⋮» menu")
    window.menu("Показать скрытые файлы")
    window.wait_names(lambda n: ".скрытое" in n, "hidden files through «⋮»")
    # In the grid a long name wraps between its words, never inside one.
    window.click("#more-actions")
    window.menu("Значки")
    wait_for(lambda: window.js("return document.getElementById('view').dataset.mode") == "grid", "the grid")
    breaks = wait_for(lambda: window.js("""
        const tile = [...document.querySelectorAll('#view .entry')]
            .find(e => e.querySelector('.tile-name').textContent === arguments[0]);
        if (!tile) return null;
        const text = tile.querySelector('.name-start').firstChild;
        const range = document.createRange();
        const before = [];
        let top = null;
        for (let i = 0; i < text.length; i += 1) {
            range.setStart(text, i); range.setEnd(text, i + 1);
            // At a line's start the range also touches the end of the line before.
            const r = [...range.getClientRects()].filter(q => q.width > 0).pop();
            if (!r) continue;
            if (top !== null && r.top > top + 4) before.push(text.data[i - 1]);
            top = r.top;
        }
        return [before];""", LONG_NAME), "the long name in the grid")[0]
    check(breaks and all(c == " " for c in breaks), "the name breaks after %r" % breaks)
    window.click("#more-actions")
    window.menu("Список")

    window.click("#more-actions")
    window.menu("Поиск")
    field = inside(window, "#search", "the search field")
    check(field[4] >= 120 and window.js("return document.activeElement.id") == "search", "the search field opened %r" % field)
    window.key("Escape")
    wait_for(lambda: window.js("return document.getElementById('search').getBoundingClientRect().width === 0"), "the search to close")

    # The sidebar is a drawer; its «+» is not under the scroll bar.
    check(window.js("return document.getElementById('sidebar').getBoundingClientRect().right <= 0"), "the sidebar takes room")
    window.click("#toggle-sidebar")
    wait_for(lambda: window.js("return document.getElementById('sidebar').getBoundingClientRect().left") >= 0, "the drawer")
    check(window.js("const s = document.getElementById('sidebar'); return s.scrollHeight > s.clientHeight"),
          "the drawer does not scroll, so the «+» check proves nothing")
    reachable(window, "#add-server", "the sidebar's «+»")
    reachable(window, "#places .side-item", "the first place")

    # A job's page, chosen in the drawer: the drawer gives way and the page fits.
    window.click("#jobs .side-item")
    wait_for(lambda: window.js("return document.getElementById('job-title') !== null"), "the job's page")
    wait_for(lambda: window.js("return document.getElementById('scrim').hidden"), "the drawer to close")
    for css in ("#job-run", "#job-edit", "#job-remove"):
        reachable(window, css, css)
    check(not window.js("return [...document.querySelectorAll('.job-facts dd, .job-facts dt')]"
                        ".some(e => e.getBoundingClientRect().right > innerWidth + 0.5)"), "a value of the job lies off screen")
    window.click("#job-edit")
    dialog_buttons(window, "the job editor")
    close_dialog(window)
    window.js("document.getElementById('pane').dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
    wait_for(lambda: window.js("return !document.getElementById('content').hidden"), "the folder again")

    # A new folder with a taken name: the dialog stays, with the name and why.
    window.focus_view()
    window.key("N", ctrl=True, shift=True)
    wait_for(lambda: window.js("return document.getElementById('new-folder-name') !== null"), "the new folder dialog")
    dialog_buttons(window, "the new folder dialog")
    window.fill("#new-folder-name", "Отчёты")
    window.click("#new-folder-create")
    message = wait_for(lambda: window.js("return document.getElementById('new-folder-error').textContent"), "the message")
    check(window.js("return document.getElementById('new-folder-name').value") == "Отчёты", "the name was lost")
    reachable(window, "#new-folder-error", "the message %r" % message)
    window.fill("#new-folder-name", "Отчёты 2026")
    window.click("#new-folder-create")
    window.wait_names(lambda n: "Отчёты 2026" in n, "the new folder")
    check(window.js("return document.querySelector('dialog[open]') === null"), "the dialog stayed after the folder was made")

    window.key(",", ctrl=True)
    dialog_buttons(window, "the settings")
    close_dialog(window)


run(journey)
