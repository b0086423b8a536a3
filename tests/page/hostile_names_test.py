"""Names made to look like markup, on disk and on a server, are shown as the
text they are: no element is made from them and no script of theirs runs
(each would set a flag the test reads)."""

import os

from harness import Rclone, Window, check, run, wait_for

LOCAL = "<img src=x onerror=window.__pwned=1>.txt"
# A name cannot hold "/", so the closing tag uses a look-alike slash.
REMOTE = "<script>window.__pwned=2</script>".replace("/", "\u2215")
IN_MENU = "<b onmouseover=window.__pwned=3>жирный</b>".replace("/", "\u2215")


def journey(program, home, cleanups, _):
    server = Rclone(os.path.join(home.root, "server"))
    cleanups.append(server.stop)
    home.write(LOCAL, "x")
    home.write(IN_MENU, "y")
    os.makedirs(server.path(REMOTE))

    window = Window(program, home)
    cleanups.append(window.quit)
    names = window.wait_names(lambda n: LOCAL in n, "the hostile local name")
    check(IN_MENU in names, "the second hostile name is missing: %r" % names)
    check(window.js("return document.querySelectorAll('#view img, #view script, #view b').length") == 0,
          "a name became an element")

    # The name in running text: a confirmation and a toast.
    window.focus_view()
    window.type("<b")
    window.key("ContextMenu")
    window.menu("Переименовать")
    field = wait_for(lambda: window.js("return document.querySelector('.rename-field')"), "the rename field")
    check(window.js("return arguments[0].value", field) == IN_MENU, "the rename field holds another name")
    window.key("Escape")

    server_id = window.call("servers.save", {"name": REMOTE, "url": server.url, "user": Rclone.USER,
                                             "password": Rclone.PASSWORD})
    wait_for(lambda: window.js("return document.querySelector('#servers .side-label')"), "the server in the sidebar")
    check(window.js("return document.querySelector('#servers .side-label').textContent") == REMOTE,
          "the server's name is not shown as text")
    window.click("#servers .side-item[data-server=\"%s\"]" % server_id)
    window.wait_names(lambda n: n == [REMOTE], "the hostile remote folder")
    window.focus_view()
    window.key("Home")
    window.key("Delete")
    text = wait_for(lambda: window.js("const p = document.querySelector('dialog .dialog-text'); return p && p.textContent"),
                    "the deletion question")
    check(REMOTE in text and "Это нельзя отменить" in text, "the question reads %r" % text)
    window.click_text("dialog .button", "Отмена")
    crumbs = window.js("return [...document.querySelectorAll('.crumb')].map(c => c.textContent)")
    check(crumbs == [REMOTE], "the path bar shows %r" % crumbs)

    check(window.js("return document.querySelectorAll('script:not([src]), #sidebar b, #sidebar img').length") == 0,
          "markup from a name reached the page")
    check(window.js("return window.__pwned === undefined"), "a name's script ran: __pwned = %r"
          % window.js("return window.__pwned"))
    check(os.path.isdir(server.path(REMOTE)), "cancelling the question deleted the folder")


run(journey)
