"""Local browsing from the keyboard: the home folder, a folder of 10,000
files that opens and scrolls with only the rows in view drawn, type-ahead,
back, F2 rename, a new folder, copy and paste into another folder, the
trash, sorting, search results and bookmarks."""

import os
import time
import re

from harness import Window, check, run, wait_for

BIG = 10000


def journey(program, home, cleanups, _):
    os.makedirs(home.path("big"))
    for i in range(BIG):
        open(home.path("big", "f%05d.txt" % i), "wb").close()
    home.write("work/alpha.txt", "альфа")
    home.write("work/beta.txt", "бета")
    home.write("target/.заметка", "hidden")
    home.write(".secret", "hidden")

    # A program the desktop knows for PDF files, which notes what it opened.
    viewer = home.write("viewer.sh", "#!/bin/sh\nprintf '%%s' \"$1\" > %s\n" % home.path("opened"))
    os.chmod(viewer, 0o755)
    home.write(".local/share/applications/pdfview.desktop",
               "[Desktop Entry]\nType=Application\nName=Просмотр PDF\nExec=%s %%f\nMimeType=application/pdf;\n" % viewer)
    # The index update-desktop-database keeps, by which the desktop finds it.
    home.write(".local/share/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=pdfview.desktop;\n")

    window = Window(program, home)
    cleanups.append(window.quit)

    # Home: folders first, in the engine's order; hidden files left out.
    names = window.wait_names(lambda n: "big" in n, "the home folder")
    check(names[:3] == ["big", "target", "work"], "home lists %r" % names)
    check(".secret" not in names, "a hidden file is shown with hidden files off")
    places = window.js("return [...document.querySelectorAll('#places .side-label')].map(e => e.textContent)")
    check(places and places[0] == "Домой", "the sidebar's places are %r" % places)

    # The sidebar is one tab stop; the arrows and End move it along the places.
    window.js("document.querySelector('#places .side-item').focus()")
    window.key("ArrowDown")
    window.key("ArrowDown")
    window.key("ArrowUp")
    stops = lambda: window.js("""const items = [...document.querySelectorAll('#places .side-item')];
        return {focused: items.indexOf(document.activeElement), stops: items.filter(e => e.tabIndex === 0).length}""")
    check(stops() == {"focused": 1, "stops": 1}, "down, down, up in the places: %r" % stops())
    window.key("End")
    check(stops() == {"focused": len(places) - 1, "stops": 1}, "End in the places: %r" % stops())

    # Type-ahead finds the folder, Enter opens it.
    window.focus_view()
    window.type("bi")
    check(window.focused() == "big", "type-ahead 'bi' focused %r" % window.focused())
    window.key("Enter")
    window.wait_names(lambda n: n and n[0] == "f00000.txt", "the big folder")
    wait_for(lambda: re.sub(r"\s", " ", window.status()).startswith("10 000 объектов"), "the count of 10,000 entries")
    drawn = len(window.names())
    check(0 < drawn < 200, "%d rows are in the DOM for 10,000 entries" % drawn)

    # Scrolling to the end draws the last rows, and still only a few.
    window.js("const v = document.getElementById('view'); v.scrollTop = v.scrollHeight")
    window.wait_names(lambda n: n and n[-1] == "f09999.txt", "the last rows after scrolling")
    check(len(window.names()) < 200, "scrolling left %d rows in the DOM" % len(window.names()))
    window.key("Home")
    check(window.focused() == "f00000.txt", "Home focused %r" % window.focused())
    window.key("End")
    check(window.focused() == "f09999.txt", "End focused %r" % window.focused())
    window.type("f0500")
    check(window.focused() == "f05000.txt", "type-ahead 'f0500' focused %r" % window.focused())
    check(window.selected() == ["f05000.txt"], "type-ahead selected %r" % window.selected())
    window.key("ArrowDown", shift=True)
    window.key("ArrowDown", shift=True)
    check(window.selected() == ["f05000.txt", "f05001.txt", "f05002.txt"],
          "Shift+Down selected %r" % window.selected())

    # Ctrl+A selects all 10,000, the rows drawn later as well; Ctrl+Space
    # leaves the focused one out, and a re-sort keeps the rest.
    status = lambda: re.sub(r"\s", " ", window.status())
    window.key("a", ctrl=True)
    wait_for(lambda: "выбрано: 10 000" in status(), "all 10,000 selected")
    window.js("const v = document.getElementById('view'); v.scrollTop = v.scrollHeight / 2")
    middle = window.wait_names(lambda n: n and "f05000.txt" in n, "the middle rows")
    check(window.selected() == middle, "rows drawn after Ctrl+A are not all selected: %r" % window.selected())
    window.key(" ", ctrl=True)
    wait_for(lambda: "выбрано: 9 999" in status(), "9,999 selected after Ctrl+Space")
    window.click("#columns [data-sort='name']")
    wait_for(lambda: "выбрано: 9 999" in status(), "the selection after reversing the order")
    check(window.focused() == "f05002.txt" and "f05002.txt" not in window.selected()
          and "f05001.txt" in window.selected(), "after Ctrl+Space and a re-sort: %r" % window.selected())
    window.click("#columns [data-sort='name']")
    window.key("Escape")
    wait_for(lambda: "выбрано" not in status(), "Escape to select none")

    # Ctrl+F searches below the folder; Escape brings the folder back.
    window.key("f", ctrl=True)
    window.fill("#search", "f0999")
    window.wait_names(lambda n: sorted(n) == ["f0999%d.txt" % i for i in range(10)], "the search results")
    check(re.sub(r"\s", " ", window.status()).startswith("Найдено: 10 объектов"), "the status reads %r" % window.status())
    window.key("Escape")
    wait_for(lambda: re.sub(r"\s", " ", window.status()).startswith("10 000 объектов"), "the folder after the search")

    # Back returns home with the folder we came from selected.
    window.key("ArrowLeft", alt=True)
    window.wait_names(lambda n: n[:1] == ["big"], "home after Alt+Left")
    wait_for(lambda: window.selected() == ["big"], "the folder we came from to be selected")

    # F2 renames in place.
    window.open_local(home.path("work"))
    window.wait_names(lambda n: n == ["alpha.txt", "beta.txt"], "the work folder")
    window.focus_view()
    window.type("a")
    window.key("F2")
    field = wait_for(lambda: window.js("return document.querySelector('.rename-field')"), "the rename field")
    check(window.js("const f = arguments[0]; return f.value.slice(f.selectionStart, f.selectionEnd)", field) == "alpha",
          "the rename field did not select the name without its extension")
    window.js("arguments[0].value = 'гамма.txt'", field)
    window.key("Enter")
    window.wait_names(lambda n: "гамма.txt" in n, "the renamed file")
    check(os.path.exists(home.path("work", "гамма.txt")) and not os.path.exists(home.path("work", "alpha.txt")),
          "F2 did not rename the file on disk")
    check(window.selected() == ["гамма.txt"], "after renaming, %r is selected" % window.selected())

    # A rename onto a name that exists says so, and the file stays.
    window.key("F2")
    field = wait_for(lambda: window.js("return document.querySelector('.rename-field')"), "the rename field")
    window.js("arguments[0].value = 'beta.txt'", field)
    window.key("Enter")
    wait_for(lambda: "Файл с таким именем уже есть" in window.toasts(), "the engine's message about the taken name")
    window.key("Escape")
    check(os.path.exists(home.path("work", "гамма.txt")), "a refused rename lost the file")

    # Ctrl+Shift+N makes a folder and selects it.
    window.focus_view()
    window.key("N", ctrl=True, shift=True)
    window.fill("dialog .field", "Отчёты")
    window.click("dialog .button.primary")
    window.wait_names(lambda n: n[:1] == ["Отчёты"], "the new folder")
    check(os.path.isdir(home.path("work", "Отчёты")), "the new folder is not on disk")
    check(window.selected() == ["Отчёты"], "the new folder is not selected: %r" % window.selected())

    # Copy two files, paste them into another folder.
    window.focus_view()
    window.type("г")
    window.key("ArrowDown", shift=True)
    check(sorted(window.selected()) == ["beta.txt", "гамма.txt"], "selected %r before copying" % window.selected())
    window.key("c", ctrl=True)
    window.open_local(home.path("target"))
    window.focus_view()
    window.key("v", ctrl=True)
    window.wait_names(lambda n: sorted(n) == ["beta.txt", "гамма.txt"], "the pasted files")
    check(open(home.path("target", "гамма.txt"), encoding="utf-8").read() == "альфа", "the copy's content differs")
    check(os.path.exists(home.path("work", "beta.txt")), "copying removed the original")

    # Delete moves the selection to the trash, without a question.
    window.focus_view()
    window.type("b")
    window.key("Delete")
    window.wait_names(lambda n: n == ["гамма.txt"], "the folder after Delete")
    check(os.path.exists(os.path.join(home.data, "Trash", "files", "beta.txt")), "beta.txt is not in the trash")
    check(not window.js("return document.querySelector('dialog[open]')"), "moving to the trash asked a question")

    # Files dropped on the window: the zone shows while dragging, the drop
    # copies into the open folder.
    window.js("window.__lokka('drag', true)")
    zone = window.js("const z = document.getElementById('drop-zone'); return z.hidden ? null : z.textContent")
    check(zone and "«target»" in zone, "the drop zone reads %r" % zone)
    window.js("window.__lokka('drag', false); window.__lokka('drop', arguments[0])", [home.path("work", "beta.txt")])
    window.wait_names(lambda n: sorted(n) == ["beta.txt", "гамма.txt"], "the dropped file")
    check(window.js("return document.getElementById('drop-zone').hidden"), "the drop zone stays after the drop")
    check(os.path.exists(home.path("work", "beta.txt")), "a drop moved the file instead of copying it")


    # Settings apply at once: the accent colour, and hidden files in the open folder.
    window.key(",", ctrl=True)
    window.click(".swatch[aria-label='Зелёный']")
    accent = window.js("return getComputedStyle(document.documentElement).getPropertyValue('--accent').trim()")
    check(accent.replace(" ", "") == "rgb(58,148,74)", "the accent reads %r" % accent)
    wait_for(lambda: window.call("state")["settings"]["accent"] == "#3a944a", "the engine to store the accent")
    window.js("[...document.querySelectorAll('.switch-row')].find(r => r.textContent.includes('скрытые')).querySelector('input').click()")
    window.click_text("dialog .button", "Готово")
    window.wait_names(lambda n: ".заметка" in n, "the hidden file once hidden files are shown")
    # Ctrl+H belongs to the window's menu (hide the application); Alt+. is the page's key.
    window.focus_view()
    window.key(".", alt=True)
    window.wait_names(lambda n: ".заметка" not in n, "the hidden file gone after Alt+.")
    check(window.call("state")["settings"]["hidden"] is False, "Alt+. stored hidden files off")


    # Sorting from the headings and the menu: folders stay first, equal keys
    # read by name, and the order is the user's setting, kept by the engine.
    for name, size, age_days in [("file10.txt", 50, 1), ("file2.txt", 7000, 3), ("Архив.zip", 300, 2),
                                 ("отчёт.pdf", 300, 5), ("zeta", 0, 4)]:
        home.write("kinds/" + name, size=size)
        when = 1_700_000_000 - age_days * 86400
        os.utime(home.path("kinds", name), (when, when))
    os.makedirs(home.path("kinds", "Папка"))
    window.open_local(home.path("kinds"))
    by_name = ["Папка", "Архив.zip", "отчёт.pdf", "file2.txt", "file10.txt", "zeta"]
    window.wait_names(lambda n: n == by_name, "the kinds folder in the engine's order")
    window.focus_view()
    window.type("Ар")
    window.click("#columns [data-sort='size']")
    window.wait_names(lambda n: n == ["Папка", "zeta", "file10.txt", "Архив.zip", "отчёт.pdf", "file2.txt"],
                      "smallest first")
    check(window.selected() == ["Архив.zip"] and window.focused() == "Архив.zip",
          "sorting lost the selection: %r" % window.selected())
    window.click("#columns [data-sort='size']")
    window.wait_names(lambda n: n == ["Папка", "file2.txt", "Архив.zip", "отчёт.pdf", "file10.txt", "zeta"],
                      "largest first, equal sizes by name")
    heading = window.js("return document.querySelector('#columns [data-sort=size]').getAttribute('aria-label')")
    check(heading == "Размер, по убыванию", "the size heading reads %r to a screen reader" % heading)
    headings = window.js("return [...document.querySelectorAll('#columns .col')].filter(c => c.offsetParent).map(c => c.textContent)")
    check(headings == ["Имя", "Размер▼", "Изменён"], "the headings read %r" % headings)
    cells = window.js("return [...document.querySelector('#view .entry').children].map(c => c.className.baseVal ?? c.className)")
    check(len(cells) == 4 and "size" in cells[2], "a row's cells are %r" % cells)
    wait_for(lambda: window.call("state")["settings"]["sort"] == "size-desc", "the engine to keep the order")
    window.click("#more-actions")
    window.menu("Упорядочить…")
    window.menu("По дате изменения")
    window.wait_names(lambda n: n[1:] == ["file10.txt", "Архив.zip", "file2.txt", "zeta", "отчёт.pdf"],
                      "newest first by date")
    window.click("#more-actions")
    window.menu("Упорядочить…")
    window.menu("По убыванию")
    window.click("#more-actions")
    window.menu("Упорядочить…")
    window.menu("По типу")
    window.wait_names(lambda n: n == ["Папка", "zeta", "отчёт.pdf", "file2.txt", "file10.txt", "Архив.zip"],
                      "by type: no extension, pdf, txt, zip")
    # A page started afresh shows its first folder in the kept order.
    window.js("document.documentElement.dataset.ready = 'reloading'; location.reload()")
    wait_for(lambda: window.js("return document.documentElement.dataset.ready === 'true'"), "the page to start again")
    window.open_local(home.path("kinds"))
    window.wait_names(lambda n: n[:3] == ["Папка", "zeta", "отчёт.pdf"], "the kept order after a restart")
    window.click("#columns [data-sort='name']")
    window.wait_names(lambda n: n == by_name, "back to the engine's order")

    # Ctrl+D bookmarks the folder in the desktop's shared file; the sidebar
    # shows it and opens it.
    window.focus_view()
    window.key("d", ctrl=True)
    bookmarks = lambda: window.js("return [...document.querySelectorAll('#bookmarks .side-label')].map(e => e.textContent)")
    wait_for(lambda: bookmarks() == ["kinds"], "the bookmark in the sidebar")
    shared = open(os.path.join(home.home, ".config", "gtk-3.0", "bookmarks")).read()
    check(shared == "file://%s\n" % home.path("kinds"), "the bookmarks file reads %r" % shared)
    window.open_local(home.path("work"))
    window.click("#bookmarks .side-item")
    window.wait_names(lambda n: n == by_name, "the bookmarked folder, opened from the sidebar")

    # Alt+Enter: the properties of the item selected, or of the folder in
    # view, whose size is counted while the dialog is open.
    window.focus_view()
    window.type("отч")
    window.key("Enter", alt=True)
    facts = lambda: window.js("""const d = document.querySelector('dialog[open] .properties');
        return d ? Object.fromEntries([...d.querySelectorAll('dt')].map(t => [t.textContent, t.nextElementSibling.textContent.replace(/\\s/g, ' ')])) : null""")
    shown = wait_for(facts, "the properties of отчёт.pdf")
    check(shown["Размер"] == "300 байт" and shown["Расположение"] == home.path("kinds") and
          shown["Права"].startswith("rw-") and shown["Тип"], "the file's properties read %r" % shown)
    window.click_text("dialog .button", "Закрыть")
    window.js("document.getElementById('view').dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}))")
    window.focus_view()
    window.key("Enter", alt=True)
    shown = wait_for(lambda: (facts() or {}).get("Размер", "Подсчёт…") != "Подсчёт…" and facts(), "the folder's counted size")
    check("5 файлов, 1 папка" in shown["Размер"] and shown["Имя"] == "kinds", "the folder's properties read %r" % shown)
    window.click_text("dialog .button", "Закрыть")

    # «Открыть с помощью…» lists the programs for the type and opens with the
    # one chosen; a file no program opens says so instead of doing nothing.
    window.focus_view()
    time.sleep(1.1)  # letters typed within a second make one prefix
    window.type("отч")
    window.js("document.querySelector('#view .entry.selected').dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, clientX: 300, clientY: 300}))")
    window.menu("Открыть с помощью…")
    offered = wait_for(lambda: window.js("return [...document.querySelectorAll('dialog[open] .app-choice')].map(e => e.textContent)"),
                       "the programs for a PDF")
    check(offered == ["Просмотр PDF — по умолчанию"], "the programs offered are %r" % offered)
    window.click_text("dialog .button", "Открыть")
    wait_for(lambda: os.path.exists(home.path("opened")), "the chosen program to start")
    check(open(home.path("opened")).read() == home.path("kinds", "отчёт.pdf"), "the program opened %r" % open(home.path("opened")).read())
    window.focus_view()
    time.sleep(1.1)
    window.type("zeta")
    window.key("Enter")
    told = wait_for(lambda: window.js("return document.querySelector('dialog[open] .dialog-title')?.textContent"), "the message for a file no program opens")
    check(told == "Нет программы для этого файла", "opening a file of no program's type said %r" % told)
    window.click_text("dialog .button", "Закрыть")

    # Search results say where each was found, sort by it, and say when the
    # engine stopped at its limit.
    home.write("kinds/Папка/file3.txt", "3")
    window.click("#places .side-item")
    window.wait_names(lambda n: n[:1] == ["big"], "home")
    window.key("f", ctrl=True)
    window.fill("#search", "file")
    window.wait_names(lambda n: sorted(n) == ["file10.txt", "file2.txt", "file3.txt"], "the results for 'file'")
    where = lambda: window.js("""return Object.fromEntries([...document.querySelectorAll('#view .entry')]
        .map(e => [e.querySelector('.name').textContent, e.querySelector('.where').textContent]))""")
    check(where() == {"file2.txt": "kinds", "file10.txt": "kinds", "file3.txt": "kinds/Папка"},
          "the results' folders read %r" % where())
    window.click("#columns [data-sort='where']")
    window.wait_names(lambda n: n[-1] == "file3.txt", "results by folder")
    window.click("#columns [data-sort='where']")
    window.wait_names(lambda n: n[0] == "file3.txt", "results by folder, the other way")
    check(window.call("state")["settings"]["sort"] == "name", "sorting results by folder changed the setting")
    window.fill("#search", "f0")
    wait_for(lambda: "Показаны первые 200" in window.status(), "the note that the search stopped at its limit")
    window.fill("#search", "")
    window.wait_names(lambda n: n[:1] == ["big"], "home after the search")
    check(not window.js("return document.getElementById('content').classList.contains('searching')"),
          "the folder column stays after the search")

    # The page's Russian forms, as the engine's figures are shown.
    forms = window.js("""return import('./js/format.js').then(f => ({
        counts: [0, 1, 2, 5, 11, 21, 22, 111, 1024].map(n => f.count(n, f.FILES)),
        sizes: [0, 1, 3, 1023, 1536, 10 * 1048576, 5e9].map(f.size),
        today: f.date(Date.now()).split(",")[0],
        yesterday: f.date(new Date(new Date().setDate(new Date().getDate() - 1)).setHours(12, 0)).split(",")[0],
        never: f.date(0),
        fingerprint: f.fingerprintGroups("0123456789abcdef".repeat(4))}))""")
    spaced = lambda texts: [re.sub(r"\s", " ", t) for t in texts]
    check(spaced(forms["counts"]) == ["0 файлов", "1 файл", "2 файла", "5 файлов", "11 файлов", "21 файл",
                                      "22 файла", "111 файлов", "1 024 файла"], "counts read %r" % forms["counts"])
    check(spaced(forms["sizes"]) == ["0 байт", "1 байт", "3 байта", "1 023 байта", "1,5 КБ", "10 МБ", "4,7 ГБ"],
          "sizes read %r" % forms["sizes"])
    check("\u00a0" in forms["sizes"][4], "no non-breaking space before the unit")
    check((forms["today"], forms["yesterday"], forms["never"]) == ("сегодня", "вчера", "—"),
          "dates read %r" % ([forms["today"], forms["yesterday"], forms["never"]],))
    check(forms["fingerprint"] == "0123 4567 89AB CDEF 0123 4567 89AB CDEF\n0123 4567 89AB CDEF 0123 4567 89AB CDEF",
          "a fingerprint reads %r" % forms["fingerprint"])


run(journey)
