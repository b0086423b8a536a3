"""Keys and clicks made on the real keyboard and mouse, as a person makes
them: the window runs under a window manager (metacity), which gives it the
keyboard focus, and xdotool sends keys and clicks through X.
- Ctrl+H shows and hides hidden files, as in the file managers of the Linux
  desktop, and leaves the window where it is; Alt+. does the same.
- Shift+F10 and the menu key open the page's menu and nothing else: the
  arrows and Enter drive it, and keys reach the page afterwards.
- Undo: an item moved to the trash comes back by the toast's «Отменить»,
  and by Ctrl+Z, which also takes back a rename and a move; the Trash place lists what
  the trash holds, restores an item where it was, and empties after asking.
- A web link clicked in the page opens nothing outside the program (a
  stand-in browser that would leave a mark stays unstarted).
- The drag strip: a double-click maximises and restores the window, and it
  holds the window's buttons. With an upload running, Ctrl+Q asks before
  quitting (and «Отмена» keeps the program), and the close button hides the
  window with a desktop notification that the transfers go on.
Usage: keys_test.py PROGRAM WORKDIR"""

import os
import subprocess
import time

from harness import Rclone, Window, check, run, wait_for, window_manager, xdotool




def visible_windows():
    return xdotool("search", "--onlyvisible", "--name", "Quorvel$").split()


def fake_browser(home):
    """Makes a stand-in the desktop's default browser: it writes each address
    it is given to a file, which must stay missing."""
    mark = os.path.join(home.root, "browser-started")
    script = os.path.join(home.root, "browser.sh")
    with open(script, "w") as f:
        f.write('#!/bin/sh\necho "$@" >> "%s"\n' % mark)
    os.chmod(script, 0o755)
    home.write(".local/share/applications/test-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\n"
               "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
    home.write(".config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
               "x-scheme-handler/https=test-browser.desktop\n")
    return mark


def trash_and_undo(window, home):
    """The trash and undo, with Ctrl+Z pressed for real: the key is the
    window's own, which tells the page."""
    rows = "return [...document.querySelectorAll('.trash-table tbody tr')].map(r => [...r.cells].map(c => c.textContent))"
    trashed = os.path.join(home.data, "Trash", "files")

    def trash(name, real_key=None):
        window.focus_view()
        window.type(name)
        check(window.selected() == [name], "selected %r" % window.selected())
        if real_key:
            xdotool("key", "--clearmodifiers", real_key)
        else:
            window.key("Delete")
        window.wait_names(lambda n: name not in n, "%s to go to the trash" % name)

    trash("draft.txt")
    window.click_text(".toast-action", "Отменить")
    window.wait_names(lambda n: "draft.txt" in n, "«Отменить» to bring draft.txt back")
    check(open(home.path("draft.txt")).read() == "черновик", "draft.txt came back changed")

    # The keypad's Del (NumLock off) is the Delete key.
    trash("draft.txt", "KP_Delete")
    window.focus_view()
    xdotool("key", "--clearmodifiers", "ctrl+z")
    window.wait_names(lambda n: "draft.txt" in n, "Ctrl+Z to bring draft.txt back")

    window.focus_view()
    window.type("report")
    window.key("F2")
    window.fill(".rename-field", "final.txt")
    window.js("document.querySelector('.rename-field').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}))")
    window.wait_names(lambda n: "final.txt" in n and "report.txt" not in n, "the rename")
    window.focus_view()
    xdotool("key", "--clearmodifiers", "ctrl+z")
    window.wait_names(lambda n: "report.txt" in n and "final.txt" not in n, "Ctrl+Z to take the rename back")

    # A move, cut here and pasted into a folder, goes back with Ctrl+Z.
    window.type("old")
    window.key("x", ctrl=True)
    window.open_local(home.path("box"))
    window.focus_view()
    window.key("v", ctrl=True)
    window.wait_names(lambda n: n == ["old.txt"], "old.txt pasted into box")
    xdotool("key", "--clearmodifiers", "ctrl+z")
    window.wait_names(lambda n: n == [], "Ctrl+Z to move old.txt back")
    check(open(home.path("old.txt")).read() == "старое", "old.txt is not back home")
    window.click("#places .side-item")
    window.wait_names(lambda n: "old.txt" in n, "home again")

    # The Trash place: restored where it was, then emptied after the question.
    trash("old.txt")
    trash("draft.txt")
    window.click("#place-trash")
    listed = wait_for(lambda: len(window.js(rows)) == 2 and window.js(rows), "the Trash place to list both")
    check(sorted(r[0] for r in listed) == ["draft.txt", "old.txt"], "the trash lists %r" % listed)
    check(all(r[1] == home.home for r in listed), "the trash says they came from %r" % listed)
    window.js("[...document.querySelectorAll('.trash-table tbody tr')].find(r => r.cells[0].textContent === 'old.txt').click()")
    window.click("#trash-restore")
    wait_for(lambda: [r[0] for r in window.js(rows)] == ["draft.txt"], "old.txt to leave the trash")
    check(os.path.exists(home.path("old.txt")), "old.txt is not back home")
    window.click("#trash-empty")
    window.click_text("dialog .button.danger", "Очистить корзину")
    wait_for(lambda: window.js(rows) == [] and os.listdir(trashed) == [], "the trash to be emptied")
    check(not os.path.exists(home.path("draft.txt")), "draft.txt came back after emptying")
    window.click("#places .side-item")
    window.wait_names(lambda n: "old.txt" in n and "draft.txt" not in n, "home again, from the sidebar")


class Pointer:
    """Real clicks at page coordinates: the page's offset inside the X window
    (which may include the frame's shadow) is measured by moving the pointer."""

    def __init__(self, window, wid):
        self.window = window
        self.wid = wid
        window.js("addEventListener('mousemove', (e) => { window.__pointer = [e.clientX, e.clientY]; })")

    def offset(self):
        self.window.js("window.__pointer = null")
        for x, y in ((401, 301), (400, 300)):
            xdotool("mousemove", "--window", self.wid, str(x), str(y))
        cx, cy = wait_for(lambda: self.window.js("return window.__pointer"), "the pointer over the page")
        return 400 - cx, 300 - cy

    def click(self, x, y, times=1):
        dx, dy = self.offset()
        xdotool("mousemove", "--window", self.wid, str(int(x + dx)), str(int(y + dy)))
        xdotool("click", "--repeat", str(times), "1")


def journey(program, home, cleanups, _):
    window_manager(cleanups, "dbus-monitor")
    notices = open(os.path.join(home.root, "notifications.log"), "w")
    monitor = subprocess.Popen(["dbus-monitor", "--session",
                                "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
                               stdout=notices, stderr=subprocess.DEVNULL)
    cleanups.append(monitor.kill)
    server = Rclone(os.path.join(home.root, "server"), bwlimit="100k")
    cleanups.append(server.stop)
    home.write("Заметки.txt", "видно")
    home.write(".скрытое", "не видно")
    home.write("Большой.bin", size=4 * 1024 * 1024)
    home.write("draft.txt", "черновик")
    home.write("report.txt", "отчёт")
    home.write("old.txt", "старое")
    os.makedirs(home.path("box"))
    browser_mark = fake_browser(home)

    window = Window(program, home)
    cleanups.append(window.quit)
    window.wait_names(lambda n: "Заметки.txt" in n and ".скрытое" not in n, "the home folder without hidden files")
    shown = wait_for(visible_windows, "the window on the screen")
    xdotool("windowactivate", "--sync", shown[0])
    window.focus_view()

    xdotool("key", "--clearmodifiers", "ctrl+h")
    window.wait_names(lambda n: ".скрытое" in n, "Ctrl+H to show the hidden file")
    check(visible_windows() == shown[:1], "Ctrl+H hid the window")
    check(window.call("state")["settings"]["hidden"] is True, "the setting follows the key")

    xdotool("key", "--clearmodifiers", "alt+period")
    window.wait_names(lambda n: "Заметки.txt" in n and ".скрытое" not in n, "Alt+. to hide the hidden file again")
    xdotool("key", "--clearmodifiers", "ctrl+h")
    window.wait_names(lambda n: ".скрытое" in n, "Ctrl+H once more")

    # The page names both keys where it names one.
    check("Ctrl+H" in window.js("return document.getElementById('toggle-hidden').title"), "the button's tooltip")
    window.key("F1")
    sheet = wait_for(lambda: window.js("return document.querySelector('dialog.shortcuts')?.textContent"), "the key sheet")
    check("Скрытые файлыCtrl+H, Alt+." in sheet, "the key sheet's line for hidden files: %r" % sheet)
    xdotool("key", "Escape")
    wait_for(lambda: window.js("return document.querySelector('dialog.shortcuts') === null"), "the key sheet to close")

    # Shift+F10 and the menu key: the page's menu only, driven by the keys.
    focused_item = "const el = document.activeElement; return el && el.classList.contains('menu-item') ? el.firstChild.textContent : null"
    window.focus_view()
    window.type("З")
    check(window.selected() == ["Заметки.txt"], "selected %r" % window.selected())
    xdotool("key", "--clearmodifiers", "shift+F10")
    wait_for(lambda: window.js(focused_item) == "Открыть", "Shift+F10 to open the page's menu")
    xdotool("key", "Down")
    wait_for(lambda: window.js(focused_item) == "Открыть с помощью…", "Down to move in the page's menu")
    xdotool("key", "Down")
    wait_for(lambda: window.js(focused_item) == "Переименовать", "Down again")
    xdotool("key", "Return")
    wait_for(lambda: window.js("return document.querySelector('.rename-field') !== null"), "Enter to start renaming")
    xdotool("key", "Escape")
    wait_for(lambda: window.js("return document.querySelector('.rename-field') === null"), "Escape to end renaming")
    xdotool("key", "Menu")
    wait_for(lambda: window.js(focused_item) == "Открыть", "the menu key to open the page's menu")
    xdotool("key", "Escape")
    wait_for(lambda: window.js("return document.querySelector('.menu') === null"), "Escape to close the page's menu")
    xdotool("key", "--clearmodifiers", "ctrl+h")
    window.wait_names(lambda n: ".скрытое" not in n, "Ctrl+H to reach the page after the menus")

    trash_and_undo(window, home)

    # The drag strip: a double-click maximises, another (a link's click
    # later) restores.
    pointer = Pointer(window, shown[0])
    width = window.js("return innerWidth")
    pointer.click(width / 2, 14, times=2)
    wait_for(lambda: window.js("return innerWidth") >= 1270, "a double-click on the strip to maximise")

    # A web link, clicked for real, opens nothing; nor does window.open from its click.
    window.js("""const a = document.createElement('a');
        a.id = 'test-link'; a.href = 'https://example.org/'; a.textContent = 'example.org';
        Object.assign(a.style, {position: 'fixed', left: '300px', top: '200px', width: '200px', height: '80px',
                                zIndex: '1000', display: 'block', background: 'yellow'});
        a.addEventListener('click', () => { window.__linkClicked = true; window.open('https://example.org/new'); });
        document.body.append(a);""")
    pointer.click(400, 240)
    wait_for(lambda: window.js("return window.__linkClicked === true"), "the link to be clicked")
    deadline = time.monotonic() + 2
    while time.monotonic() < deadline:
        if os.path.exists(browser_mark):
            check(False, "the link started the browser with %s" % open(browser_mark).read().strip())
        time.sleep(0.1)
    check(window.js("return location.href") == "lokka://app/index.html", "the view navigated")
    window.js("document.getElementById('test-link').remove()")

    pointer.click(window.js("return innerWidth") / 2, 14, times=2)
    wait_for(lambda: window.js("return innerWidth") == width, "a second double-click to restore")

    # Work running: quitting asks, closing tells.
    server_id = window.call("servers.save", {"name": "Дом", "url": server.url, "user": Rclone.USER,
                                             "password": Rclone.PASSWORD})

    # Ctrl+Space adds the focused item to the selection, which a server's
    # folder then offers to upload, as it does a selection made by clicks.
    xdotool("windowactivate", "--sync", shown[0])
    window.focus_view()
    window.type("old")
    names = window.names()
    check(window.selected() == ["old.txt"], "selected %r" % window.selected())
    xdotool("key", "--clearmodifiers", "ctrl+Down", "ctrl+space")
    after = names[names.index("old.txt") + 1]
    wait_for(lambda: sorted(window.selected()) == sorted(["old.txt", after]), "Ctrl+Down, Ctrl+Space to add %s" % after)
    window.click("#servers [data-server='%s']" % server_id)
    offer = wait_for(lambda: window.js("const b = document.getElementById('actionbar'); return !b.hidden && b.querySelector('span').textContent"),
                     "the offer to upload the selection")
    check(offer.replace("\xa0", " ") == "Выбрано на компьютере: 2 объекта", "the offer reads %r" % offer)

    window.call("transfer.upload", {"server": server_id, "paths": [home.path("Большой.bin")], "to": ""})
    wait_for(lambda: any(t["status"] == "active" for t in window.call("state")["tasks"]), "the upload to run")
    xdotool("windowactivate", "--sync", shown[0])
    xdotool("key", "--clearmodifiers", "ctrl+q")
    asked = wait_for(lambda: [w for w in visible_windows() if w not in shown], "Ctrl+Q to ask first")
    xdotool("windowactivate", "--sync", asked[0])
    xdotool("key", "Escape")
    wait_for(lambda: visible_windows() == shown[:1], "«Отмена» to close the question")
    check(any(t["status"] == "active" for t in window.call("state")["tasks"]), "the upload went on")

    pointer.click(window.js("return innerWidth") - 17, 14)
    wait_for(lambda: visible_windows() == [], "the close button to hide the window")
    check(any(t["status"] == "active" for t in window.call("state")["tasks"]), "the upload ended with the window")
    wait_for(lambda: "Передачи продолжаются в фоне" in open(notices.name).read(), "the notification that work goes on")


run(journey)
