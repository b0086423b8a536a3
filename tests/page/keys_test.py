"""Keys pressed on the real keyboard, as a person presses them: the window
runs under a window manager (metacity), which gives it the keyboard focus,
and xdotool sends the keys through X. Ctrl+H shows and hides hidden files, as
in the file managers of the Linux desktop, and leaves the window where it is;
Alt+. does the same.
Usage: keys_test.py PROGRAM WORKDIR"""

import os
import shutil
import subprocess

from harness import Window, check, fail, run, wait_for


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30).stdout.split()


def journey(program, home, cleanups, _):
    for tool in ("metacity", "xdotool"):
        if not shutil.which(tool):
            fail("%s is missing (scripts/install-deps.sh --tests installs it)" % tool)
    manager = subprocess.Popen(["metacity", "--replace", "--sm-disable"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cleanups.append(manager.kill)
    home.write("Заметки.txt", "видно")
    home.write(".скрытое", "не видно")

    window = Window(program, home)
    cleanups.append(window.quit)
    window.wait_names(lambda n: "Заметки.txt" in n and ".скрытое" not in n, "the home folder without hidden files")
    shown = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "Quorvel$"), "the window on the screen")
    xdotool("windowactivate", "--sync", shown[0])
    window.focus_view()

    xdotool("key", "--clearmodifiers", "ctrl+h")
    window.wait_names(lambda n: ".скрытое" in n, "Ctrl+H to show the hidden file")
    check(xdotool("search", "--onlyvisible", "--name", "Quorvel$") == shown[:1], "Ctrl+H hid the window")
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


run(journey)
