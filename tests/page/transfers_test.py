"""Transfers through the page: a local folder is chosen and sent to the open
server folder, shown in the panel through to done (the panel opens by itself
only for long work, not for a copy that was over at once); sent again, the
page asks what to do with the name the server has, answered each of the three
ways;
the folder comes back with a download into a folder picked in the page; on
the server a folder is copied and then cut and pasted into another; a folder
cut on the computer and pasted on the server goes to the trash once it
arrived; a large upload is cancelled from the panel."""

import filecmp
import os

from harness import Rclone, Window, check, run, wait_for

PARTS = 400


def task_states(window):
    return window.js("""return [...document.querySelectorAll('#transfers .task')].map(t => ({
        title: t.querySelector('.task-title').textContent, status: t.dataset.status,
        bytes: t.querySelector('.task-bytes').textContent}))""")


def journey(program, home, cleanups, _):
    server = Rclone(os.path.join(home.root, "server"))
    cleanups.append(server.stop)
    home.write("Фото/лето.jpg", b"\xff\xd8" + os.urandom(300000))
    home.write("Фото/2024/зима.png", os.urandom(120000))
    home.write("Фото/.заметка", "hidden files go too")
    # Large by its count: each file costs the client three requests.
    for i in range(PARTS):
        home.write("Большое/part%03d.bin" % i, size=32 * 1024)
    os.makedirs(home.path("Загрузки"))

    window = Window(program, home)
    cleanups.append(window.quit)
    fast_id = window.call("servers.save", {"name": "Дом", "url": server.url, "user": Rclone.USER,
                                           "password": Rclone.PASSWORD})
    wait_for(lambda: len(window.js("return document.querySelectorAll('#servers .side-item')")) == 1, "the server")

    # Choose the folder here, open the server, send it there.
    window.wait_names(lambda n: "Фото" in n, "the home folder")
    window.focus_view()
    window.type("Ф")
    check(window.selected() == ["Фото"], "selected %r" % window.selected())
    window.click("#servers .side-item[data-server=\"%s\"]" % fast_id)
    window.wait_names(lambda n: n == [], "the empty server")
    check(window.js("return document.getElementById('transfers').hidden"), "the panel was open before any task")
    # Work over before the page saw it run (a small copy) leaves the panel closed.
    window.js("""const s = arguments[0]; s.tasks = [{id: 'quick', kind: 'copy', title: 'Копирование: 20002 элемента',
                 status: 'done', done: 46, total: 46, error: null}]; window.__lokka('state', s);""", window.call("state"))
    check(window.js("return document.getElementById('transfers').hidden"), "the panel opened for a finished copy")
    # Counts in the right form, digits grouped.
    check(task_states(window)[0]["title"] == "Копирование: 20\u00a0002\u00a0объекта",
          "the copy is titled %r" % task_states(window)[0]["title"])
    # Work still running a moment later opens it.
    window.js("""const s = arguments[0]; s.tasks = [{id: 'long', kind: 'copy', title: 'Копирование: фильм.mkv',
                 status: 'active', done: 1, total: 1000000000, error: null}]; window.__lokka('state', s);""", window.call("state"))
    wait_for(lambda: not window.js("return document.getElementById('transfers').hidden"), "the panel to open for long work")
    # A transfer waiting to try again says how long.
    waiting = window.call("state")
    waiting["tasks"] = [{"id": "long", "kind": "download", "title": "фильм.mkv", "status": "active", "done": 1,
                         "total": 1000000000, "error": "", "retryIn": 10}]
    window.js("window.__lokka('state', arguments[0])", waiting)
    retrying = window.js("return document.querySelector('#transfers .task .task-status').textContent")
    check(retrying == "Повтор через 10 с", "a waiting transfer says %r" % retrying)
    window.js("document.querySelector('#transfers .panel-head button').click()")
    window.js("window.__lokka('state', arguments[0])", window.call("state"))
    window.click("#upload-selection")
    wait_for(lambda: [t["status"] for t in task_states(window) if t["title"].startswith("Отправка")] == ["done"],
             "the upload to finish", 60)
    title = [t["title"] for t in task_states(window) if t["title"].startswith("Отправка")][0]
    check(title == "Отправка: 3\u00a0файла", "the task is titled %r" % title)
    check(filecmp.cmp(home.path("Фото", "2024", "зима.png"), server.path("Фото", "2024", "зима.png"), shallow=False),
          "the uploaded file differs")
    window.wait_names(lambda n: n == ["Фото"], "the uploaded folder in the server's listing")

    # The same folder again: the server has it, so the page asks first.
    def send_again(answer):
        window.click("#upload-selection")
        wait_for(lambda: window.js("return document.querySelector('.conflict-dialog') !== null"), "the question")
        text = window.js("return document.querySelector('.conflict-dialog .dialog-text').textContent")
        check("«Фото»" in text, "the question names %r" % text)
        window.click("#conflict-" + answer)
        wait_for(lambda: window.js("return document.querySelector('.conflict-dialog') === null"), "the answer")

    def done_tasks():
        return len([t for t in task_states(window) if t["status"] == "done"])

    send_again("keep")
    wait_for(lambda: done_tasks() == 2, "the upload beside it", 60)
    check(sorted(os.listdir(server.path())) == ["Фото", "Фото 2"], "kept both: %r" % os.listdir(server.path()))
    check(filecmp.cmp(home.path("Фото", "лето.jpg"), server.path("Фото 2", "лето.jpg"), shallow=False),
          "the numbered copy differs")
    send_again("skip")
    home.write("Фото/лето.jpg", b"\xff\xd8" + os.urandom(1000))
    send_again("replace")
    wait_for(lambda: done_tasks() == 3, "the replacing upload", 60)
    check(sorted(os.listdir(server.path())) == ["Фото", "Фото 2"], "skipped or replaced: %r" % os.listdir(server.path()))
    check(filecmp.cmp(home.path("Фото", "лето.jpg"), server.path("Фото", "лето.jpg"), shallow=False),
          "the replaced file is the old one")

    # Download it back into a folder picked in the page.
    window.focus_view()
    window.type("Ф")
    window.key("ContextMenu")
    window.menu("Скачать…")
    wait_for(lambda: window.js("return document.querySelector('.picker .picker-row') !== null"), "the folder picker")
    window.js("""const row = [...document.querySelectorAll('.picker-row')].find(r => r.textContent === 'Загрузки');
                 row.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));""")
    wait_for(lambda: window.js("return document.querySelector('.picker-path').textContent") == home.path("Загрузки"),
             "the picker to open Загрузки")
    window.click("#picker-accept")
    wait_for(lambda: any(t["title"] == "Фото" and t["status"] == "done" for t in task_states(window)),
             "the download to finish", 60)
    for relative in (("лето.jpg",), ("2024", "зима.png"), (".заметка",)):
        check(filecmp.cmp(home.path("Фото", *relative), home.path("Загрузки", "Фото", *relative), shallow=False),
              "the downloaded %s differs" % "/".join(relative))

    # Dismiss a finished task.
    window.js("""const t = [...document.querySelectorAll('#transfers .task')]
                   .find(t => t.querySelector('.task-title').textContent === 'Фото');
                 t.querySelector('[data-action=dismiss]').click()""")
    wait_for(lambda: not any(t["title"] == "Фото" for t in task_states(window)), "the dismissed task to leave the panel")

    # Within the server: «Фото 2» copied into «Фото», then cut and pasted into «Фото/2024».
    def pick(name):
        window.js("""const el = [...document.querySelectorAll('#view .entry')]
                       .find(e => e.querySelector('.name,.tile-name').textContent === arguments[0]);
                     el.dispatchEvent(new MouseEvent('mousedown', {bubbles: true, button: 0}));
                     document.dispatchEvent(new MouseEvent('mouseup', {bubbles: true}));""", name)
        wait_for(lambda: window.selected() == [name], "%s selected" % name)
        window.focus_view()

    window.wait_names(lambda n: n == ["Фото", "Фото 2"], "the server's own folder")
    pick("Фото 2")
    window.key("c", ctrl=True)
    window.dblclick_entry("Фото")
    window.wait_names(lambda n: "2024" in n, "the server's «Фото»")
    window.key("v", ctrl=True)
    window.wait_names(lambda n: "Фото 2" in n, "the copy in «Фото»")
    check(filecmp.cmp(server.path("Фото 2", "лето.jpg"), server.path("Фото", "Фото 2", "лето.jpg"), shallow=False),
          "the copied file differs")
    window.click("#servers .side-item[data-server=\"%s\"]" % fast_id)
    window.wait_names(lambda n: n == ["Фото", "Фото 2"], "the server's own folder again")
    pick("Фото 2")
    window.key("x", ctrl=True)
    window.dblclick_entry("Фото")
    window.wait_names(lambda n: "2024" in n, "the server's «Фото»")
    window.dblclick_entry("2024")
    window.wait_names(lambda n: "зима.png" in n, "the server's «Фото/2024»")
    window.key("v", ctrl=True)
    window.wait_names(lambda n: "Фото 2" in n, "the moved folder in «2024»")
    check(sorted(os.listdir(server.path())) == ["Фото"], "the moved folder stayed: %r" % os.listdir(server.path()))
    check(os.path.exists(server.path("Фото", "2024", "Фото 2", "лето.jpg")), "the moved folder's file")

    # Cut on the computer, pasted on the server: the originals go to the trash once all arrived.
    window.click("#places .side-item")
    window.wait_names(lambda n: "Загрузки" in n, "home")
    window.focus_view()
    window.type("З")
    check(window.selected() == ["Загрузки"], "selected %r" % window.selected())
    window.key("x", ctrl=True)
    window.click("#servers .side-item[data-server=\"%s\"]" % fast_id)
    window.wait_names(lambda n: n == ["Фото"], "the server's own folder once more")
    window.key("v", ctrl=True)
    wait_for(lambda: not os.path.exists(home.path("Загрузки")), "the cut folder to go to the trash", 60)
    check(filecmp.cmp(home.path("Фото", "лето.jpg"), server.path("Загрузки", "Фото", "лето.jpg"), shallow=False),
          "the moved upload differs")
    window.wait_names(lambda n: "Загрузки" in n, "the moved upload in the server's listing")

    # A large upload, cancelled from the panel.
    window.click("#places .side-item")
    window.wait_names(lambda n: "Большое" in n, "home again")
    window.focus_view()
    window.type("Б")
    window.click("#servers .side-item[data-server=\"%s\"]" % fast_id)
    wait_for(lambda: window.js("const c = document.querySelector('.crumb.current'); return c && c.textContent") == "Дом",
             "the server's folder")
    window.click("#upload-selection")
    wait_for(lambda: any(t["status"] == "active" and "из" in t["bytes"] for t in task_states(window)),
             "the large upload to show its progress")
    window.click("#transfers .task[data-status=active] [data-action=cancel]")
    wait_for(lambda: task_states(window)[0]["status"] == "cancelled", "the upload to end cancelled", 60)
    sent = os.listdir(server.path("Большое"))
    check(len(sent) < PARTS and not any(name.endswith(".lokka-part") for name in sent),
          "a cancelled upload sent every file, or left its temporary file: %d" % len(sent))


run(journey)
