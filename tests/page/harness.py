"""What the page journeys share: a home of their own, the real program in a
real window driven through WebKit's WebDriver, real rclone WebDAV servers on
loopback, and helpers that act on the page as a user would (keys are sent as
keyboard events to the focused element: this WebKit's driver has no input
support).

Every problem of the machine ends the run with a line that starts with
"FAIL:" and says what is missing; nothing is skipped."""

import contextlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback


def fail(message):
    print("FAIL: " + message, file=sys.stderr, flush=True)
    sys.exit(1)


try:
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
except ImportError:
    fail("python3-selenium is missing (scripts/install-deps.sh --tests installs it)")


def _die_with_parent():
    # A server or keyring outlives no journey, however the journey ends.
    import ctypes
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class JourneyFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise JourneyFailed(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = predicate()
        except JourneyFailed:
            raise
        except Exception as error:  # the page may be between two states
            last = error
        if last:
            return last
        time.sleep(0.05)
    raise JourneyFailed("timed out waiting for %s (last: %r)" % (what, last))


def xdotool(*args):
    """Real input and window queries on the test's X display; its output as text."""
    return subprocess.run(["xdotool", *[str(a) for a in args]], capture_output=True, text=True, timeout=30).stdout


def window_manager(cleanups, *tools):
    """Starts metacity, without which the window gets no keyboard focus, after
    checking that it and the other tools the journey needs are installed.
    Without its compositor: GTK 4 programs wait for frames it never reports
    under Xvfb, and would take no events."""
    for tool in ("metacity", "xdotool") + tools:
        if not shutil.which(tool):
            fail("%s is missing (scripts/install-deps.sh --tests installs it)" % tool)
    manager = subprocess.Popen(["metacity", "--replace", "--sm-disable", "--no-composite"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cleanups.append(manager.kill)


class Home:
    """A fresh folder tree for one journey, kept after the run for a look."""

    def __init__(self, root):
        self.root = os.path.abspath(root)
        if os.path.exists(self.root):
            shutil.rmtree(self.root)
        self.home = os.path.join(self.root, "home")
        self.support = os.path.join(self.root, "support")
        self.runtime = os.path.join(self.root, "runtime")
        self.data = os.path.join(self.home, ".local", "share")
        for folder in (self.home, self.support, self.runtime, self.data,
                       os.path.join(self.home, ".config"), os.path.join(self.home, ".cache")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)

    def settle_naturally(self, program):
        """For screenshots: the home appears as /home/anna, and the machine's
        own mounts stay out of the sidebar, in a mount namespace of this
        journey's own (as root). Elsewhere the home stays where it is."""
        covered = ("/home", "/mnt", "/media")
        if os.geteuid() != 0 or any(os.path.realpath(p).startswith(c + "/")
                                    for p in (self.root, program) for c in covered):
            print("note: the home keeps its own path in the screenshots", flush=True)
            return
        import ctypes
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        if libc.unshare(0x00020000) != 0:  # CLONE_NEWNS
            print("note: no mount namespace here; the home keeps its own path", flush=True)
            return
        natural = "/home/anna"
        commands = [["mount", "--make-rprivate", "/"]]
        commands += [["mount", "-t", "tmpfs", "tmpfs", c] for c in covered if os.path.isdir(c)]
        for command in commands:
            subprocess.run(command, check=True)
        os.makedirs(natural)
        subprocess.run(["mount", "--bind", self.home, natural], check=True)
        self.home = natural
        self.data = os.path.join(self.home, ".local", "share")

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def write(self, relative, data=b"", size=None):
        target = self.path(relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            if size is not None:
                chunk = b"q" * 65536
                left = size
                while left > 0:
                    f.write(chunk[:min(left, len(chunk))])
                    left -= len(chunk)
            else:
                f.write(data if isinstance(data, bytes) else data.encode())
        return target

    def environment(self):
        return {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LOKKA_SUPPORT": self.support,
            "LANG": "ru_RU.UTF-8",
        }


class Keyring:
    """GNOME Keyring on this test's own D-Bus session, so server passwords
    are really stored and read."""

    def __init__(self, home):
        if not shutil.which("gnome-keyring-daemon"):
            fail("gnome-keyring-daemon is missing (scripts/install-deps.sh --tests installs gnome-keyring)")
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            fail("no D-Bus session: run the journeys under dbus-run-session")
        env = dict(os.environ, **home.environment())
        self.process = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
            preexec_fn=_die_with_parent)
        self.process.stdin.write(b"test")
        self.process.stdin.close()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            probe = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                capture_output=True, text=True, env=env)
            if "boolean true" in probe.stdout:
                return
            time.sleep(0.05)
        self.stop()
        fail("the test keyring did not start on the session bus")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1; returns cert, key and its
    SHA-256 fingerprint as 64 lower-case hex digits."""
    if not shutil.which("openssl"):
        fail("openssl is missing")
    cert = os.path.join(folder, "server.pem")
    key = os.path.join(folder, "server.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "30", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, capture_output=True)
    out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    fingerprint = "".join(c for c in out.split("=", 1)[1] if c.isalnum()).lower()
    return cert, key, fingerprint


class Rclone:
    """`rclone serve webdav` on loopback, with a user and a password."""

    USER = "tester"
    PASSWORD = "пароль-42"

    def __init__(self, folder, tls=None, bwlimit=None):
        if not shutil.which("rclone"):
            fail("rclone is missing (scripts/install-deps.sh --tests installs it)")
        self.data = os.path.join(folder, "data")
        os.makedirs(self.data, exist_ok=True)
        self.log = os.path.join(folder, "rclone.log")
        for _ in range(3):
            self.port = free_port()
            args = ["rclone", "serve", "webdav", self.data, "--addr", "127.0.0.1:%d" % self.port,
                    "--user", self.USER, "--pass", self.PASSWORD, "--dir-cache-time", "100ms",
                    "--log-file", self.log, "-v"]
            if tls:
                args += ["--cert", tls[0], "--key", tls[1]]
            if bwlimit:
                args += ["--bwlimit", bwlimit]
            env = {"PATH": "/usr/bin:/bin", "HOME": folder, "RCLONE_CONFIG": "/dev/null", "LANG": "C"}
            self.process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            preexec_fn=_die_with_parent)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.process.poll() is None:
                try:
                    socket.create_connection(("127.0.0.1", self.port), 0.2).close()
                    self.url = "%s://127.0.0.1:%d/" % ("https" if tls else "http", self.port)
                    return
                except OSError:
                    time.sleep(0.05)
            self.stop()
        fail("rclone serve webdav did not start (see %s)" % self.log)

    def path(self, *parts):
        return os.path.join(self.data, *parts)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Window:
    """The real program, driven through WebKitWebDriver."""

    def __init__(self, program, home, arguments=()):
        if not shutil.which("WebKitWebDriver"):
            fail("WebKitWebDriver is missing (scripts/install-deps.sh --tests installs webkit2gtk-driver)")
        if not os.environ.get("DISPLAY"):
            fail("no X display: run the journeys under xvfb-run")
        os.environ.update(home.environment())
        self.log = os.path.join(home.root, "window.log")
        options = Options()
        options.binary_location = program
        options.add_argument("--automation")
        for argument in arguments:
            options.add_argument(argument)
        options.set_capability("browserName", "lokka")
        self.started = time.time()
        try:
            self.driver = webdriver.WebKitGTK(options=options, service_log_path=self.log)
        except Exception as error:  # the driver's errors come in many types
            fail("no WebDriver session with the window: %s\n%s" % (error, open(self.log, errors="replace").read()))
        self.driver.set_script_timeout(30)
        self.driver.set_window_size(1160, 760)
        if not self.driver.current_url.startswith("lokka://app/"):
            self.driver.get("lokka://app/index.html")
        wait_for(lambda: self.js("return document.documentElement.dataset.ready === 'true'"), "the page to start")

    def quit(self):
        try:
            self.driver.quit()
        except Exception:
            pass

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def call(self, method, args=None):
        # Through the page's own bridge module: long answers come in parts.
        return self.js("return import('./js/bridge.js').then((bridge) => bridge.call(arguments[0], arguments[1]))",
                       method, args or {})

    # ---- acting ----

    def key(self, key, ctrl=False, shift=False, alt=False):
        # With the key's place on the keyboard (code), as a real press has it.
        if len(key) == 1 and key.isascii() and key.isalpha():
            code = "Key" + key.upper()
        elif len(key) == 1 and key.isdigit():
            code = "Digit" + key
        else:
            code = {",": "Comma", ".": "Period", "/": "Slash", " ": "Space"}.get(key, key)
        self.js("""const [key, code, ctrlKey, shiftKey, altKey] = arguments;
                   const target = document.activeElement || document.body;
                   target.dispatchEvent(new KeyboardEvent('keydown', {key, code, ctrlKey, shiftKey, altKey, bubbles: true, cancelable: true}));""",
                key, code, ctrl, shift, alt)

    def type(self, text):
        # In one go, as fast as a person types: type-ahead joins letters that
        # come within a second, and one round trip per letter can be slower.
        self.js("""for (const key of arguments[0]) {
                       const target = document.activeElement || document.body;
                       target.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true, cancelable: true}));
                   }""", text)

    def click(self, css):
        # Found and clicked in one go: the page may redraw the element between two calls.
        wait_for(lambda: self.js("""const el = document.querySelector(arguments[0]);
                                    if (!el) return false;
                                    el.click();
                                    return true;""", css), "the element %s" % css)

    def fill(self, css, text):
        el = wait_for(lambda: self.js("return document.querySelector(arguments[0])", css), "the field %s" % css)
        self.js("""const [el, value] = arguments; el.focus(); el.value = value;
                   el.dispatchEvent(new Event('input', {bubbles: true}));""", el, text)

    def click_text(self, css, text):
        """Clicks the first element of css whose text is exactly text."""
        el = wait_for(lambda: self.js(
            "return [...document.querySelectorAll(arguments[0])].find(e => e.textContent.trim() === arguments[1]) || null",
            css, text), "%r in %s" % (text, css))
        self.js("arguments[0].click()", el)

    def menu(self, text):
        """Runs the open menu's item labelled text."""
        el = wait_for(lambda: self.js(
            "return [...document.querySelectorAll('.menu-item')].find(e => e.firstChild.textContent === arguments[0]) || null",
            text), "the menu item %r" % text)
        self.js("arguments[0].click()", el)

    def dblclick_entry(self, name):
        el = wait_for(lambda: self.js(
            "return [...document.querySelectorAll('#view .entry')].find(e => e.querySelector('.name,.tile-name').textContent === arguments[0]) || null",
            name), "the entry %r" % name)
        self.js("arguments[0].dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))", el)

    def focus_view(self):
        self.js("document.getElementById('view').focus()")

    # ---- reading ----

    def names(self):
        """Names of the entries drawn, in order."""
        return self.js("""return [...document.querySelectorAll('#view .entry')]
            .sort((a, b) => a.dataset.index - b.dataset.index)
            .map(e => e.querySelector('.name,.tile-name').textContent)""")

    def focused(self):
        return self.js("""const el = document.querySelector('#view .entry.focused');
            return el ? el.querySelector('.name,.tile-name').textContent : null""")

    def selected(self):
        return self.js("""return [...document.querySelectorAll('#view .entry.selected')]
            .map(e => e.querySelector('.name,.tile-name').textContent)""")

    def status(self):
        return self.js("return document.getElementById('statusbar').textContent")

    def toasts(self):
        return self.js("return [...document.querySelectorAll('.toast-text')].map(e => e.textContent)")

    def wait_names(self, predicate, what, timeout=20.0):
        def holds():
            names = self.names()
            return (names,) if predicate(names) else None
        return wait_for(holds, what, timeout)[0]

    def open_local(self, path):
        """Types a location into the path bar, as Ctrl+L lets a user."""
        self.focus_view()
        self.key("l", ctrl=True)
        wait_for(lambda: self.js("return document.querySelector('.path-field') !== null"), "the location field")
        self.js("document.querySelector('.path-field').value = arguments[0]", path)
        self.js("document.querySelector('.path-field').dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}))")
        wait_for(lambda: self.js("const c = document.querySelector('.crumb.current'); return c && c.textContent")
                 == (os.path.basename(path.rstrip('/')) or "/"), "the folder %s to open" % path)

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # Let the last frame settle (motion is short).
        time.sleep(0.3)
        # The driver's snapshot waits for the next frame, and a page at rest
        # draws none: a one-pixel tick keeps frames coming while it is taken.
        self.js("""const d = document.createElement('div'); d.id = 'test-tick';
            Object.assign(d.style, {position: 'fixed', left: '0', bottom: '0', width: '1px', height: '1px'});
            document.body.append(d); let n = 0;
            window.__testTick = setInterval(() => { d.style.opacity = (n++ % 2) ? '0.01' : '0.02'; }, 16);""")
        try:
            self.driver.save_screenshot(path)
        finally:
            self.js("clearInterval(window.__testTick); document.getElementById('test-tick').remove()")


AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_modules", "axe-core", "axe.min.js")


class Audit:
    """axe-core's accessibility checks of the page as it stands, screen by
    screen; the serious and critical findings fail the journey at the end."""

    def __init__(self, window):
        if not os.path.exists(AXE):
            fail("axe-core is missing (scripts/install-deps.sh --tests installs it in tests/page/node_modules)")
        self.window = window
        with open(AXE) as f:
            self.source = f.read()
        self.found = []

    def screen(self, name):
        if not self.window.js("return typeof window.axe === 'object'"):
            self.window.js(self.source + "\nwindow.axe = axe; return true")
        found = self.window.js("""return axe.run(document, {resultTypes: ['violations']}).then(r => r.violations
            .filter(v => v.impact === 'serious' || v.impact === 'critical')
            .map(v => v.id + ' (' + v.impact + ', ' + v.nodes.length + '): '
                 + v.nodes.slice(0, 3).map(n => n.target.join(' ')).join(', ')))""")
        self.found += ["%s: %s" % (name, finding) for finding in found]

    def check(self):
        check(not self.found, "accessibility findings:\n  " + "\n  ".join(self.found))


def clean_up(cleanups):
    """Undoes a journey's set-up, the last step first; a step that fails
    leaves the others to run."""
    for cleanup in reversed(cleanups):
        try:
            cleanup()
        except Exception:
            pass


@contextlib.contextmanager
def desktop(prefix):
    """For the benchmarks: a home of its own in a fresh folder, a keyring and
    a window manager, all undone on the way out with whatever the caller
    added to the clean-ups. Gives (home, cleanups)."""
    work = tempfile.mkdtemp(prefix=prefix)
    home = Home(work)
    cleanups = []
    try:
        keyring = Keyring(home)
        cleanups.append(keyring.stop)
        window_manager(cleanups)
        yield home, cleanups
    finally:
        clean_up(cleanups)
        shutil.rmtree(work, ignore_errors=True)


def run(journey, natural_home=False):
    """Runs one journey: argv is PROGRAM WORKDIR [extra]. Prints PASS or the
    failure, with where the journey's files were kept. A journey that takes
    screenshots asks for a home whose paths read naturally."""
    if len(sys.argv) < 3:
        fail("usage: %s PROGRAM WORKDIR [...]" % sys.argv[0])
    program, workdir = sys.argv[1], sys.argv[2]
    if os.path.exists("/.flatpak-info"):
        fail("/.flatpak-info exists on this machine: WebKit would run without its sandbox")
    home = Home(workdir)
    if natural_home:
        home.settle_naturally(program)
    cleanups = []
    try:
        # Services the bus starts (GVfs and its trash:///) see this home, not
        # the user's; they run outside a natural home's mounts, so by its own path.
        own = os.path.join(home.root, "home")
        subprocess.run(["dbus-update-activation-environment", "HOME=" + own,
                        "XDG_DATA_HOME=" + os.path.join(own, ".local", "share"),
                        "XDG_RUNTIME_DIR=" + home.runtime], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Our own keyring first: otherwise D-Bus would start the user's.
        keyring = Keyring(home)
        cleanups.append(keyring.stop)
        journey(program, home, cleanups, sys.argv[3:])
    except JourneyFailed as error:
        print("FAIL: %s\n(the journey's files are kept in %s)" % (error, home.root), file=sys.stderr)
        return_code = 1
    except Exception:
        traceback.print_exc()
        print("FAIL: the journey broke off (files kept in %s)" % home.root, file=sys.stderr)
        return_code = 1
    else:
        print("PASS (files kept in %s)" % home.root)
        return_code = 0
    finally:
        clean_up(cleanups)
    sys.exit(return_code)
