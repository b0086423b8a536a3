"""The account area against a scripted hub over HTTPS (its certificate from a
test CA the program trusts through SSL_CERT_FILE): a registration refused for
its invitation code shows the hub's words, then succeeds; the identity shows
and «Мой аккаунт» is among the servers; sign-out removes both; a wrong
password shows «Неверный логин или пароль»; while the hub has not answered
the button is busy and a second press sends nothing. Pictures of the account
area go to OUTPUT_FOLDER when one is given.
Usage: account_test.py PROGRAM WORKDIR [OUTPUT_FOLDER]"""

import http.server
import json
import os
import ssl
import subprocess
import threading

from harness import Audit, Window, check, fail, run, wait_for


def make_ca_and_leaf(folder):
    """A test CA and a certificate it signs for localhost; returns the CA's
    file and the leaf's certificate and key."""
    def openssl(*args):
        result = subprocess.run(["openssl", *args], capture_output=True, text=True, cwd=folder)
        if result.returncode:
            fail("openssl %s: %s" % (args[0], result.stderr))
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "30", "-subj", "/CN=Lokka test CA")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "hub.key", "-out", "hub.csr", "-subj", "/CN=localhost")
    with open(os.path.join(folder, "hub.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", "hub.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "hub.pem", "-days", "30", "-extfile", "hub.ext")
    return [os.path.join(folder, name) for name in ("ca.pem", "hub.pem", "hub.key")]


class Hub:
    """The hub's REST interface as far as the page needs it: one account is
    registered with the invitation code GOOD-1 and then signs in with the
    same derived key. Answers to sign-ins wait while `hold` is cleared."""

    def __init__(self, cert, key):
        self.accounts = {}
        self.requests = []
        self.hold = threading.Event()
        self.hold.set()
        hub = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, status, body=None):
                data = json.dumps(body if body is not None else {}).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = json.loads(self.rfile.read(length) or b"{}")
                hub.requests.append((self.path, body))
                if self.path.startswith("/v1/auth/"):
                    hub.hold.wait(60)
                if self.path == "/v1/auth/register":
                    if body.get("invite") != "GOOD-1":
                        return self.answer(403, {"error": "invite"})
                    hub.accounts[body["login"]] = body["password"]
                    return self.answer(200, {"token": "tok-1", "email": body["login"]})
                if self.path == "/v1/auth/login":
                    if hub.accounts.get(body.get("login")) != body.get("password"):
                        return self.answer(401, {"error": "bad credentials"})
                    return self.answer(200, {"token": "tok-2", "email": body["login"]})
                return self.answer(204)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.url = "https://localhost:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def sign_ins(self):
        return [r for r in self.requests if r[0].startswith("/v1/auth/")]

    def stop(self):
        self.hold.set()
        self.server.shutdown()


def set_theme(window, theme):
    window.call("set", {"key": "theme", "value": theme})
    wait_for(lambda: window.js("return document.documentElement.dataset.theme") == theme, "the %s theme" % theme)


def journey(program, home, cleanups, extra):
    output = os.path.abspath(extra[0]) if extra else None
    tls = os.path.join(home.root, "tls")
    os.makedirs(tls)
    ca, cert, key = make_ca_and_leaf(tls)
    hub = Hub(cert, key)
    cleanups.append(hub.stop)
    os.environ["LOKKA_HUB_URL"] = hub.url
    os.environ["SSL_CERT_FILE"] = ca

    window = Window(program, home)
    cleanups.append(window.quit)
    text = lambda css: window.js("const el = document.querySelector(arguments[0]); return el ? el.textContent : null", css)
    servers = lambda: window.js("return [...document.querySelectorAll('#servers .side-label')].map(e => e.textContent)")
    error = lambda: text("#account-error") or ""

    check(text("#account-label") == "Войти в аккаунт", "the sidebar offers to sign in: %r" % text("#account-label"))
    window.click("#account-item")
    wait_for(lambda: window.js("return document.getElementById('account-login') === document.activeElement"),
             "the sign-in form with the focus in the login")
    window.fill("#account-login", "ivan@example.ru")
    audit = Audit(window)
    for theme in ("light", "dark"):
        set_theme(window, theme)
        audit.screen("sign-in, %s" % theme)
        if output:
            window.screenshot(os.path.join(output, "account-%s.png" % theme))
    audit.check()

    # Registration: a wrong code, in the hub's words; then the right one.
    window.click("#account-tab-register")
    window.fill("#account-login", "  Ivan@Example.RU ")
    window.fill("#account-password", "секрет 42")
    window.fill("#account-invite", "WRONG")
    window.click("#account-submit")
    wait_for(lambda: error() == "Неверный ключ регистрации", "the refused code's message")
    check(window.js("return document.getElementById('account-password').value") == "секрет 42",
          "a refused registration keeps what was typed")
    window.fill("#account-invite", "GOOD-1")
    window.click("#account-submit")
    wait_for(lambda: text("#account-identity") == "ivan@example.ru", "the signed-in identity")
    wait_for(lambda: "Мой аккаунт" in servers(), "«Мой аккаунт» among the servers")
    check(text("#account-label") == "ivan@example.ru", "the sidebar shows who is signed in")
    registered = hub.sign_ins()[-1][1]
    check(registered["login"] == "ivan@example.ru" and registered["invite"] == "GOOD-1"
          and registered["password"] != "секрет 42", "the hub got the trimmed login and a derived key: %r" % registered)

    # The hub's storage opens like any server.
    window.click("#account-open")
    wait_for(lambda: window.js("return document.getElementById('pane').hidden"), "the storage in the folder view")

    # Sign-out removes the identity and the server.
    window.click("#account-item")
    window.click("#account-logout")
    wait_for(lambda: "Мой аккаунт" not in servers(), "«Мой аккаунт» gone from the servers")
    wait_for(lambda: window.js("return document.getElementById('account-identity') === null") and
             text("#account-label") == "Войти в аккаунт", "the identity gone")

    # A wrong password, exactly as the hub client words it.
    window.click("#account-tab-login")
    window.fill("#account-login", "ivan@example.ru")
    window.fill("#account-password", "не тот")
    window.click("#account-submit")
    wait_for(lambda: error() == "Неверный логин или пароль", "the wrong password's message")
    check("Мой аккаунт" not in servers() and window.call("state")["account"] is None, "still signed out")

    # The right one: busy until the hub answers, one request for two presses, the password cleared.
    hub.hold.clear()
    asked = len(hub.sign_ins())
    window.fill("#account-password", "секрет 42")
    window.click("#account-submit")
    wait_for(lambda: len(hub.sign_ins()) == asked + 1, "the sign-in to reach the hub")
    check(window.js("const b = document.getElementById('account-submit'); return b.disabled && b.getAttribute('aria-busy') === 'true'")
          and text("#account-submit") == "Вход…", "the button busy while the hub works: %r" % text("#account-submit"))
    window.js("document.getElementById('account-form').requestSubmit()")
    window.js("window.__password = document.getElementById('account-password')")
    hub.hold.set()
    wait_for(lambda: text("#account-identity") == "ivan@example.ru", "signed in again")
    check(window.js("return window.__password.value") == "", "the password field cleared after success")
    wait_for(lambda: "Мой аккаунт" in servers(), "«Мой аккаунт» back among the servers")
    check(len(hub.sign_ins()) == asked + 1, "a second press while busy sent nothing")


run(journey, natural_home=True)
