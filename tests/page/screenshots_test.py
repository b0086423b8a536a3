"""Pictures of the main screens, light and dark, for the README: a folder in
the list with a finished transfer, the list by size with a file's properties,
the programs that open a PDF, the question an upload asks about a name
the server has, pictures in the grid with their thumbnails, the window at
its narrowest, and a server whose certificate waits for the user's word.
Each screen, in both themes, also passes axe-core's accessibility checks.
Usage: screenshots_test.py PROGRAM WORKDIR OUTPUT_FOLDER"""

import os
import struct
import zlib

from harness import Audit, Rclone, Window, check, make_certificate, run, wait_for


def png(path, width, height, colour_a, colour_b):
    """A gradient picture, so the grid has real thumbnails to show."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            t = (x + y) / (width + height)
            row += bytes(int(a + (b - a) * t) for a, b in zip(colour_a, colour_b))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def set_theme(window, theme):
    window.call("set", {"key": "theme", "value": theme})
    wait_for(lambda: window.js("return document.documentElement.dataset.theme") == theme, "the %s theme" % theme)


def both_themes(window, output, name, audit):
    """The window as it is now, light and dark: NAME-light.png and NAME-dark.png,
    each also checked for accessibility."""
    shots = []
    for theme in ("light", "dark"):
        set_theme(window, theme)
        shots.append(os.path.join(output, "%s-%s.png" % (name, theme)))
        window.screenshot(shots[-1])
        audit.screen("%s, %s" % (name, theme))
    return shots


def journey(program, home, cleanups, extra):
    output = os.path.abspath(extra[0]) if extra else os.path.join(home.root, "screenshots")
    os.makedirs(os.path.join(home.root, "tls"))
    cert, key, _ = make_certificate(os.path.join(home.root, "tls"))
    server = Rclone(os.path.join(home.root, "server"))
    cleanups.append(server.stop)
    secure = Rclone(os.path.join(home.root, "secure"), tls=(cert, key))
    cleanups.append(secure.stop)

    for folder in ("Документы", "Загрузки", "Музыка", "Проекты", "Изображения"):
        os.makedirs(home.path(folder), exist_ok=True)
    home.write("Годовой отчёт 2025.pdf", size=2_400_000)
    home.write("Смета ремонта.xlsx", size=48_000)
    home.write("Заметки.txt", "Купить хлеб")
    home.write("Презентация.odp", size=7_900_000)
    colours = [((79, 107, 237), (38, 198, 218)), ((237, 91, 0), (255, 214, 102)), ((58, 148, 74), (187, 230, 140)),
               ((145, 65, 172), (229, 131, 184)), ((33, 144, 164), (200, 238, 255)), ((192, 28, 40), (255, 180, 120))]
    for i, (a, b) in enumerate(colours):
        png(home.path("Изображения", "Снимок %d.png" % (i + 1)), 160, 120, a, b)
    home.write("Изображения/Альбом.txt", "описание")
    home.write("Проекты/сайт.zip", size=3_200_000)

    # Two programs the desktop knows for PDF files.
    for app, name in (("evince", "Просмотр документов"), ("okular", "Okular")):
        home.write(".local/share/applications/%s.desktop" % app,
                   "[Desktop Entry]\nType=Application\nName=%s\nExec=true %%f\nMimeType=application/pdf;\n" % name)
    home.write(".local/share/applications/mimeinfo.cache", "[MIME Cache]\napplication/pdf=evince.desktop;okular.desktop;\n")
    window = Window(program, home)
    cleanups.append(window.quit)
    audit = Audit(window)
    window.call("servers.save", {"name": "Дом", "url": server.url, "user": Rclone.USER, "password": Rclone.PASSWORD})
    window.call("servers.save", {"name": "Офис", "url": server.url, "user": Rclone.USER, "password": Rclone.PASSWORD})
    window.wait_names(lambda n: "Документы" in n, "the home folder")

    # A finished upload for the panel.
    window.focus_view()
    window.type("Проекты")
    window.click("#servers .side-item")
    window.click("#upload-selection")
    wait_for(lambda: window.js("return document.querySelector('#transfers .task[data-status=done]') !== null"),
             "the upload to finish", 60)

    # The same folder again: the server has the name.
    window.click("#upload-selection")
    wait_for(lambda: window.js("return document.querySelector('.conflict-dialog') !== null"), "the question")
    shots = both_themes(window, output, "upload-conflict", audit)
    window.click("#conflict-skip")
    wait_for(lambda: window.js("return document.querySelector('.conflict-dialog') === null"), "the answer")

    window.click("#places .side-item")
    window.wait_names(lambda n: "Документы" in n, "home again")
    window.focus_view()
    window.type("Годовой")
    shots += both_themes(window, output, "main", audit)
    # Sorted by size, largest first, with a file's properties open.
    window.click("#columns [data-sort='size']")
    window.click("#columns [data-sort='size']")
    window.key("Enter", alt=True)
    wait_for(lambda: window.js("return document.querySelector('dialog[open] .properties') !== null"), "the properties")
    shots += both_themes(window, output, "properties", audit)
    window.click_text("dialog .button", "Закрыть")
    # The programs that open a PDF.
    window.js("document.querySelector('#view .entry.selected').dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, clientX: 400, clientY: 200}))")
    window.menu("Открыть с помощью…")
    wait_for(lambda: window.js("return document.querySelectorAll('dialog[open] .app-choice').length") == 2, "the programs for a PDF")
    shots += both_themes(window, output, "open-with", audit)
    window.click_text("dialog .button", "Отмена")
    window.click("#columns [data-sort='name']")

    # The Trash place with what went there.
    home.write("Документы/Старый договор.pdf", size=820_000)
    home.write("Загрузки/setup-2023.exe", size=14_500_000)
    os.makedirs(home.path("Проекты", "Черновики"), exist_ok=True)
    home.write("Проекты/Черновики/план.txt", "план")
    for item in ("Документы/Старый договор.pdf", "Загрузки/setup-2023.exe", "Проекты/Черновики"):
        window.call("fs.trash", {"paths": [home.path(item)]})
    window.click("#place-trash")
    wait_for(lambda: window.js("return document.querySelectorAll('.trash-table tbody tr').length") == 3, "the trash's three items")
    window.js("document.querySelector('.trash-table tbody tr').click()")
    shots += both_themes(window, output, "trash", audit)
    window.click("#places .side-item")
    window.wait_names(lambda n: "Документы" in n, "home after the trash")

    # The grid with thumbnails.
    window.click("#transfers .panel-head button")
    window.call("set", {"key": "view", "value": "grid"})
    window.open_local(home.path("Изображения"))
    wait_for(lambda: window.js("return document.querySelectorAll('#view .has-thumb').length") == 6, "six thumbnails")
    window.focus_view()
    window.type("Снимок 2")
    shots += both_themes(window, output, "grid", audit)

    # The narrowest window: the sidebar is a drawer, rarer buttons in «⋮».
    window.call("set", {"key": "view", "value": "list"})
    window.click("#places .side-item")
    window.wait_names(lambda n: "Заметки.txt" in n, "home for the narrow window")
    window.driver.set_window_size(420, 640)
    wait_for(lambda: window.js("return innerWidth") <= 420, "the window at 420 px")
    window.focus_view()
    window.type("Заметки")
    shots += both_themes(window, output, "narrow", audit)
    window.driver.set_window_size(1160, 760)
    wait_for(lambda: window.js("return innerWidth") > 900, "the window at its usual size")

    # A certificate to decide on.
    window.click("#add-server")
    window.fill("dialog input[name=name]", "Облако")
    window.fill("dialog input[name=url]", secure.url)
    window.fill("dialog input[name=user]", Rclone.USER)
    window.click("#server-test")
    wait_for(lambda: window.js("return document.getElementById('fingerprint') !== null"), "the fingerprint")
    shots += both_themes(window, output, "server", audit)
    window.call("set", {"key": "theme", "value": "system"})

    audit.check()
    for shot in shots:
        check(os.path.getsize(shot) > 10000, "the picture %s is nearly empty" % shot)
    print("pictures in %s" % output)


run(journey, natural_home=True)
