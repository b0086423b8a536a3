"""Drives the real window through WebKit's WebDriver, as `lokka --automation`
allows: the session reaches the program's own view showing its own page,
the bridge answers a script, a long answer is fetched in parts, each once,
and quitting the session ends the program.

Usage: webdriver_test.py LOKKA (under xvfb-run and dbus-run-session)."""

import os
import shutil
import sys
import tempfile

try:
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options
except ImportError:
    print("FAIL: python3-selenium is missing (scripts/install-deps.sh --tests installs it)", file=sys.stderr)
    sys.exit(1)


# Fetches every part of a held answer, then the first again and a made-up
# one; arguments: the reply ("@<id>/<parts>").
FETCH_PARTS = """
const done = arguments[arguments.length - 1];
const [id, parts] = arguments[0].slice(1).split("/");
const status = (url) => fetch(url).then((r) => r.status, () => "refused");
(async () => {
  const decoder = new TextDecoder();
  let text = "";
  const statuses = [];
  for (let part = 0; part < Number(parts); part++) {
    const response = await fetch(`answer/${id}/${part}`);
    statuses.push(response.status);
    text += decoder.decode(await response.arrayBuffer(), { stream: true });
  }
  text += decoder.decode();
  done({ statuses, entries: JSON.parse(text).entries.map((e) => e.name),
         again: await status(`answer/${id}/0`),
         madeUp: await status("answer/00000000-0000-4000-8000-000000000000/0") });
})();
"""


def long_answer(driver, failures):
    """A listing of 3,000 files (about half a megabyte) waits in the window,
    named by the reply, and comes whole in parts, each given once; the page's
    own bridge puts it together."""
    folder = tempfile.mkdtemp(prefix="lokka-long-answer-")
    try:
        names = sorted("отчёт за квартал, длинное имя %04d.txt" % i for i in range(3000))
        for name in names:
            open(os.path.join(folder, name), "w").close()
        reply = driver.execute_script(
            "return window.webkit.messageHandlers.lokka.postMessage({method: 'fs.list', args: {path: arguments[0]}})",
            folder)
        if not isinstance(reply, str) or not reply.startswith("@") or "/" not in reply:
            failures.append("a long listing came in the reply itself: %r" % (reply[:80] if reply else reply,))
            return
        fetched = driver.execute_async_script(FETCH_PARTS, reply)
        if sorted(fetched["entries"]) != names:
            failures.append("the fetched listing holds %d names, not the 3,000 made" % len(fetched["entries"]))
        if fetched["statuses"] != [200] * len(fetched["statuses"]):
            failures.append("the parts were answered %r" % fetched["statuses"])
        if fetched["again"] == 200 or fetched["madeUp"] == 200:
            failures.append("a part was given twice (%r) or to a made-up id (%r)"
                            % (fetched["again"], fetched["madeUp"]))
        through_bridge = driver.execute_script(
            "return import('./js/bridge.js').then((bridge) => bridge.call('fs.list', {path: arguments[0]}))"
            ".then((listing) => listing.entries.length)", folder)
        if through_bridge != 3000:
            failures.append("the page's bridge gave %r entries" % (through_bridge,))
    finally:
        shutil.rmtree(folder)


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
        long_answer(driver, failures)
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
