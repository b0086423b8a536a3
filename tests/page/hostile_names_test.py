"""Names made to look like markup, on disk and on a server, are shown as the
text they are: no element is made from them and no script of theirs runs
(each would set a flag the test reads). Names made to look like another file
(a right-to-left override turning .desktop into .pdf, wide spaces pushing the
real extension out of sight) are drawn as they are, their hidden characters
marked and their end in sight."""

import os

from harness import Rclone, Window, check, run, wait_for

LOCAL = "<img src=x onerror=window.__pwned=1>.txt"
# A name cannot hold "/", so the closing tag uses a look-alike slash.
REMOTE = "<script>window.__pwned=2</script>".replace("/", "\u2215")
IN_MENU = "<b onmouseover=window.__pwned=3>жирный</b>".replace("/", "\u2215")
# Reads as invoice_potksed.pdf when the override works.
REVERSED = "invoice_\u202efdp.desktop"
# Wide spaces that push ".desktop" past the edge of the row.
PADDED = "report.pdf" + "\u3000" * 60 + ".desktop"
# A folder named with a byte that is not UTF-8, as the page reads it.
NOT_UTF8 = "dir\ufffd"

# Where each character of `needle` is drawn in the element, left to right on
# screen: [left, right] per character, in the needle's order.
DRAWN = """const [el, needle] = arguments;
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node; (node = walk.nextNode());) {
      const at = node.data.indexOf(needle);
      if (at < 0) continue;
      return [...needle].map((_, i) => {
        const range = document.createRange();
        range.setStart(node, at + i);
        range.setEnd(node, at + i + 1);
        const box = range.getBoundingClientRect();
        return [box.left, box.right];
      });
    }
    return null;"""


def name_element(window, name):
    return window.js("""return [...document.querySelectorAll('#view .entry')]
        .map(e => e.querySelector('.name,.tile-name')).find(e => e.textContent === arguments[0]) || null""", name)


def check_disguises(window, mode):
    # Read in order: "fdp" is drawn f, d, p from the left, not reversed.
    drawn = window.js(DRAWN, name_element(window, REVERSED), "fdp")
    check(drawn and drawn[0][0] < drawn[1][0] < drawn[2][0], "%s: the override reorders the name: %r" % (mode, drawn))
    marks = window.js("return [...arguments[0].querySelectorAll('[data-code]')].map(e => e.dataset.code)",
                      name_element(window, REVERSED))
    check(marks == ["U+202E"], "%s: the override is not marked: %r" % (mode, marks))
    shown = window.js("""const name = arguments[0].getBoundingClientRect();
        const mark = arguments[0].querySelector('[data-code]').getBoundingClientRect();
        return mark.width > 0 && mark.left >= name.left && mark.right <= name.right + 0.5""",
                      name_element(window, REVERSED))
    check(shown, "%s: the override's mark is out of sight" % mode)
    # The real extension is drawn inside the name's own box.
    padded = name_element(window, PADDED)
    box = window.js("const b = arguments[0].getBoundingClientRect(); return [b.left, b.right]", padded)
    end = window.js(DRAWN, padded, ".desktop")
    check(end and box[0] <= end[0][0] and end[-1][1] <= box[1] + 0.5 and end[-1][1] > end[0][0],
          "%s: the extension is out of sight: %r in %r" % (mode, end, box))


def journey(program, home, cleanups, _):
    server = Rclone(os.path.join(home.root, "server"))
    cleanups.append(server.stop)
    home.write(LOCAL, "x")
    home.write(IN_MENU, "y")
    home.write(REVERSED, "[Desktop Entry]\n")
    home.write(PADDED, "[Desktop Entry]\n")
    inner = os.path.join(os.fsencode(home.home), b"dir\xff", b"inner.txt")
    os.makedirs(os.path.dirname(inner))
    with open(inner, "wb") as f:
        f.write(b"x")
    os.makedirs(server.path(REMOTE))

    window = Window(program, home)
    cleanups.append(window.quit)
    names = window.wait_names(lambda n: LOCAL in n, "the hostile local name")
    check(IN_MENU in names, "the second hostile name is missing: %r" % names)
    check(window.js("return document.querySelectorAll('#view img, #view script, #view b').length") == 0,
          "a name became an element")
    check(REVERSED in names and PADDED in names, "the disguised names are missing: %r" % names)
    check_disguises(window, "list")
    window.focus_view()
    window.key("2", ctrl=True)
    wait_for(lambda: window.js("return document.querySelector('#view .tile-name') !== null"), "the grid")
    check_disguises(window, "grid")
    window.focus_view()
    window.key("1", ctrl=True)
    wait_for(lambda: window.js("return document.querySelector('#view .entry .name') !== null"), "the list")
    # A folder whose name is not UTF-8 opens, and what is in it can be acted on.
    window.dblclick_entry(NOT_UTF8)
    window.wait_names(lambda n: n == ["inner.txt"], "the folder whose name is not UTF-8")
    crumbs = window.js("return [...document.querySelectorAll('.crumb')].map(c => c.textContent)")
    check(crumbs[-1] == NOT_UTF8, "the path bar shows %r" % crumbs)
    window.focus_view()
    window.type("inner")
    window.key("Delete")
    wait_for(lambda: not os.path.exists(inner), "inner.txt moved to the trash")
    window.wait_names(lambda n: n == [], "the emptied folder")
    window.key("ArrowUp", alt=True)
    window.wait_names(lambda n: NOT_UTF8 in n, "home again")
    check(window.focused() == NOT_UTF8, "going up does not land on the folder: %r" % window.focused())
    # Running text and tooltips write the hidden character out.
    title = window.js("return arguments[0].title", name_element(window, REVERSED))
    check(title == "invoice_[U+202E]fdp.desktop", "the tooltip reads %r" % title)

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
