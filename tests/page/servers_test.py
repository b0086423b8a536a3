"""A server over HTTPS with a self-signed certificate: the check fails and
shows the certificate's fingerprint, trusting it saves the pin, and the
server's folder lists. The password is kept out of the configuration file
and never shown again."""

import json
import os

from harness import Rclone, Window, check, make_certificate, run, wait_for


def journey(program, home, cleanups, _):
    os.makedirs(os.path.join(home.root, "server"))
    cert, key, fingerprint = make_certificate(os.path.join(home.root, "server"))
    server = Rclone(os.path.join(home.root, "server"), tls=(cert, key))
    cleanups.append(server.stop)
    os.makedirs(server.path("Документы"))
    with open(server.path("план.txt"), "w", encoding="utf-8") as f:
        f.write("план")

    window = Window(program, home)
    cleanups.append(window.quit)

    window.click("#add-server")
    window.fill("dialog input[name=name]", "Офис")
    window.fill("dialog input[name=url]", server.url)
    window.fill("dialog input[name=user]", Rclone.USER)
    window.fill("dialog input[name=password]", Rclone.PASSWORD)

    # An address the engine refuses: its message, as sent.
    window.fill("dialog input[name=url]", "ftp://127.0.0.1/")
    window.click("#server-test")
    wait_for(lambda: "Адрес должен начинаться с http:// или https://" in
             window.js("return document.querySelector('.test-result').textContent"), "the address message")

    # The certificate nobody vouches for: its fingerprint, grouped for reading.
    window.fill("dialog input[name=url]", server.url)
    window.click("#server-test")
    shown = wait_for(lambda: window.js("const f = document.getElementById('fingerprint'); return f && f.textContent"),
                     "the certificate's fingerprint")
    check("".join(shown.split()).lower() == fingerprint, "the page shows %r for %s" % (shown, fingerprint))
    check(all(len(group) == 4 for group in shown.split()), "the fingerprint is not grouped by four: %r" % shown)

    window.click("#trust-cert")
    wait_for(lambda: "Соединение установлено" in window.js("return document.querySelector('.test-result').textContent"),
             "the check to pass once the certificate is trusted")
    window.click("#server-save")

    # Saved with the pin, and its top folder open.
    window.wait_names(lambda n: n == ["Документы", "план.txt"], "the server's top folder")
    snapshot = window.call("state")
    check(len(snapshot["servers"]) == 1 and snapshot["servers"][0]["pinned"], "the saved server: %r" % snapshot["servers"])
    with open(os.path.join(home.support, "servers.json"), encoding="utf-8") as f:
        saved = json.load(f)
    check(saved[0]["pin"] == fingerprint, "servers.json pins %r" % saved[0].get("pin"))
    check(Rclone.PASSWORD not in json.dumps(saved, ensure_ascii=False), "the password was written to servers.json")
    check(window.js("return [...document.querySelectorAll('#servers .side-label')].map(e => e.textContent)") == ["Офис"],
          "the sidebar does not list the server")
    check(window.js("return document.querySelector('#servers .side-item.active') !== null"), "the server is not marked open")

    # Into a remote folder and back up with the keyboard.
    window.focus_view()
    window.type("Д")
    window.key("Enter")
    window.wait_names(lambda n: n == [], "the empty remote folder")
    wait_for(lambda: window.js("return document.querySelector('.placeholder.empty') !== null"), "the empty folder's face")
    window.key("ArrowUp", alt=True)
    window.wait_names(lambda n: n == ["Документы", "план.txt"], "the top folder again")

    # A new remote folder, then renamed in place.
    window.key("N", ctrl=True, shift=True)
    window.fill("dialog .field", "Архив")
    window.click("dialog .button.primary")
    window.wait_names(lambda n: n == ["Архив", "Документы", "план.txt"], "the new remote folder")
    check(window.selected() == ["Архив"], "the new remote folder is not selected")
    window.key("F2")
    field = wait_for(lambda: window.js("return document.querySelector('.rename-field')"), "the rename field")
    window.js("arguments[0].value = 'Архив 2024'", field)
    window.key("Enter")
    window.wait_names(lambda n: n == ["Архив 2024", "Документы", "план.txt"], "the renamed remote folder")
    check(os.path.isdir(server.path("Архив 2024")) and not os.path.exists(server.path("Архив")),
          "the server does not hold the renamed folder")

    # Editing never shows the stored password.
    window.js("""const item = document.querySelector('#servers .side-item');
                 item.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, clientX: 40, clientY: 200}));""")
    window.menu("Изменить…")
    check(window.js("return document.querySelector('dialog input[name=password]').value") == "",
          "the edit dialog shows a password")
    window.click_text("dialog .button", "Отмена")

    # A server that stops answering: its folder shows the engine's message
    # and a way to try again.
    server.stop()
    window.focus_view()
    window.key("F5")
    message = wait_for(lambda: window.js(
        "const p = document.querySelector('.placeholder.error .error-text'); return p && p.textContent"),
        "the offline server's face")
    check(len(message) > 10 and all(c not in message for c in "<>"), "the error reads %r" % message)
    check(window.js("return [...document.querySelectorAll('.placeholder.error button')].map(b => b.textContent)")
          == ["Повторить"], "the error offers no retry")


run(journey)
