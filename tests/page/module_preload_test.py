"""Every module the page imports is named in index.html's modulepreload list,
and nothing else is: a module left out is fetched only once the module that
imports it has arrived, a round trip more before the window shows a folder."""

import os
import re
import sys

IMPORT = re.compile(r'^\s*(?:import|export)\b[^;]*?\bfrom\s*"([^"]+)"|^\s*import\s*"([^"]+)"', re.M)


def imported_modules(web, entry):
    seen, pending = set(), [entry]
    while pending:
        module = pending.pop()
        if module in seen:
            continue
        seen.add(module)
        with open(os.path.join(web, module), encoding="utf-8") as source:
            text = source.read()
        for match in IMPORT.finditer(text):
            target = match.group(1) or match.group(2)
            pending.append(os.path.normpath(os.path.join(os.path.dirname(module), target)))
    return seen


def main(web):
    with open(os.path.join(web, "index.html"), encoding="utf-8") as page:
        html = page.read()
    entries = re.findall(r'<script type="module" src="([^"]+)"', html)
    preloaded = set(re.findall(r'<link rel="modulepreload" href="([^"]+)"', html))
    if len(entries) != 1:
        sys.exit("index.html should start the page from one module, found %r" % entries)
    needed = imported_modules(web, entries[0]) - set(entries)
    missing, stale = sorted(needed - preloaded), sorted(preloaded - needed)
    if missing or stale:
        sys.exit("index.html's modulepreload list is out of step with the imports:\n"
                 "  not preloaded: %s\n  preloaded but never imported: %s" % (missing, stale))
    print("%d modules, all preloaded" % len(needed))


if __name__ == "__main__":
    main(sys.argv[1])
