"""The desktop's notice of a backup run, through a real notification server
(dunst): a run started by hand that fails while the user works in another
program is told, and a click on the notice brings the window to that job's page."""

import os
import re
import subprocess

from harness import Rclone, Window, check, run, wait_for, window_manager, xdotool

DUNST_CONFIG = """[global]
    origin = top-left
    offset = 20x20
    width = 400
    mouse_left_click = do_action, close_current
[urgency_normal]
    timeout = 0
"""


def notification_server(home, cleanups):
    config = os.path.join(home.root, "dunstrc")
    with open(config, "w") as f:
        f.write(DUNST_CONFIG)
    dunst = subprocess.Popen(["dunst", "-config", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cleanups.append(dunst.kill)

    def owned():
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.Notifications"], capture_output=True, text=True)
        return "boolean true" in reply.stdout
    wait_for(owned, "the notification server on the session bus")
    # What the program asks the server to show, as the server gets it.
    log = os.path.join(home.root, "notify.log")
    monitor = subprocess.Popen(["dbus-monitor", "--session",
                                "interface='org.freedesktop.Notifications'"],
                               stdout=open(log, "w"), stderr=subprocess.DEVNULL)
    cleanups.append(monitor.kill)
    return log


def journey(program, home, cleanups, _):
    window_manager(cleanups, "dunst", "dbus-monitor", "xmessage")
    told = notification_server(home, cleanups)
    server = Rclone(os.path.join(home.root, "server"))
    cleanups.append(server.stop)
    home.write("Документы/план.txt", "план")

    window = Window(program, home)
    cleanups.append(window.quit)
    window.call("servers.save", {"id": "S", "name": "Офис", "url": server.url, "user": Rclone.USER,
                                 "password": "не тот"})
    window.call("backup.save", {"id": "J", "name": "Офис", "server": "S", "sources": [home.path("Документы")]})

    # The user turns to another program; the run they started fails meanwhile.
    other = subprocess.Popen(["xmessage", "-geometry", "+500+300", "another program"])
    cleanups.append(other.kill)
    wait_for(lambda: xdotool("getactivewindow", "getwindowname").strip() == "xmessage", "the other program in front")
    window.call("backup.run", {"id": "J"})
    wait_for(lambda: "Неверный логин или пароль" in open(told).read(), "the notice of the failed run")
    strings = re.findall(r'string "([^"]*)"', open(told).read())
    check(any("Офис" in s for s in strings), "the notice names the job: %r" % strings)
    check(window.js("return document.getElementById('pane').hidden"), "the folder view before the click")

    # A real click on the notice, once the server has put it on the screen.
    wait_for(lambda: xdotool("search", "--onlyvisible", "--class", "Dunst").split(), "the notice on the screen")
    bubble = xdotool("search", "--onlyvisible", "--class", "Dunst").split()[0]
    geometry = dict(re.findall(r"(\w+)=(\d+)", xdotool("getwindowgeometry", "--shell", bubble)))
    xdotool("mousemove", int(geometry["X"]) + int(geometry["WIDTH"]) // 2,
            int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2, "click", 1)
    wait_for(lambda: window.js("const t = document.getElementById('job-title'); "
                               "return !document.getElementById('pane').hidden && t.textContent") == "Офис",
             "the job's page after the click on its notice")


run(journey)
