"""Drives the real window through WebKit's WebDriver, as `lokka --automation`
allows: the session reaches the program's own view showing its own page,
the bridge answers a script, and quitting the session ends the program.

Usage: webdriver_test.py LOKKA (under xvfb-run and dbus-run-session)."""

import os
import sys
import tempfile

try:
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
except ImportError:
    print("FAIL: python3-selenium is missing (scripts/install-deps.sh --tests installs it)", file=sys.stderr)
    sys.exit(1)


def main():
    program = sys.argv[1]
    options = Options()
    options.binary_location = program
    options.add_argument("--automation")
    options.set_capability("browserName", "lokka")
    log = tempfile.NamedTemporaryFile(prefix="lokka-webdriver-", suffix=".log", delete=False)
    try:
        driver = webdriver.WebKitGTK(options=options, service_log_path=log.name)
    except Exception as error:  # the driver's errors come in many types
        print("FAIL: no WebDriver session with the window: %s" % error, file=sys.stderr)
        print(open(log.name, errors="replace").read(), file=sys.stderr)
        return 1
    failures = []
    try:
        driver.set_script_timeout(20)
        if not driver.current_url.startswith("lokka://app/"):
            driver.get("lokka://app/index.html")
        # The window answers with the reply's JSON text.
        state = driver.execute_script(
            "return window.webkit.messageHandlers.lokka.postMessage({method: 'state'}).then(JSON.parse)")
        if not isinstance(state, dict) or state.get("platform") != "linux":
            failures.append("the bridge answered %r" % (state,))
        try:
            driver.execute_script(
                "return window.webkit.messageHandlers.lokka.postMessage({method: 'no.such'})")
            failures.append("an unknown method did not fail")
        except Exception as error:
            if "unknown method" not in str(error):
                failures.append("an unknown method failed with %s" % error)
        # The program's own page, from its build tree; once a folder is open
        # its title names it.
        title = driver.execute_script("return document.title")
        if title != "Quorvel" and not title.endswith(" — Quorvel"):
            failures.append("the page's title is %r" % (title,))
    finally:
        driver.quit()
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    if not failures:
        print("PASS")
    os.unlink(log.name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
