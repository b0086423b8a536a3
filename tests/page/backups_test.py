"""A backup job made in the editor with two source folders to a real rclone
server: the run shows its progress bar and then a report whose uploads are
the files made here; a second run skips them all. Then mirror is switched on
(its warning shows), an invalid daily time cannot be saved, a local file is
deleted, a file matching an exclusion is made on both sides, and a third
source is gone from disk: the run removes the remote
copy and lists "Нет папки …". The copy is then restored: everything back to
the sources (a changed file kept beside its copy when the user says so) and
one folder into a chosen one. Pictures of the job page and the editor go to
OUTPUT_FOLDER when one is given.
Usage: backups_test.py PROGRAM WORKDIR [OUTPUT_FOLDER]"""

import os
import shutil

from harness import Audit, Rclone, Window, check, run, wait_for


def set_theme(window, theme):
    window.call("set", {"key": "theme", "value": theme})
    wait_for(lambda: window.js("return document.documentElement.dataset.theme") == theme, "the %s theme" % theme)


def text(window, css):
    return window.js("const el = document.querySelector(arguments[0]); return el && !el.closest('[hidden]') ? el.textContent : null", css)


def job_state(window, name):
    return next((j for j in window.call("state")["backups"] if j["name"] == name), None)


def pick_local(window, name, highlight=False):
    """Adds the home folder's subfolder `name` through the folder picker: by
    opening it, or by only highlighting it in the home folder."""
    window.click("#job-add-source")
    row = wait_for(lambda: window.js("return [...document.querySelectorAll('dialog.picker .picker-row')]"
                                     ".find(r => r.textContent === arguments[0]) || null", name), "%s in the picker" % name)
    if highlight:
        window.js("arguments[0].click()", row)
        shown = os.path.dirname(window.js("return arguments[0].dataset.path", row))
        check(text(window, "dialog.picker .picker-path") == shown,
              "the path line reads %r" % text(window, "dialog.picker .picker-path"))
        wait_for(lambda: text(window, "dialog.picker #picker-accept") == "Добавить \u2068«%s»\u2069" % name,
                 "the button to name the highlighted folder")
    else:
        window.js("arguments[0].dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))", row)
        wait_for(lambda: (text(window, "dialog.picker .picker-path") or "").endswith("/" + name),
                 "the picker inside %s" % name)
    window.click("dialog.picker #picker-accept")
    wait_for(lambda: window.js("return document.querySelector('dialog.picker') === null"), "the picker to close")


def run_and_wait(window, name):
    before = job_state(window, name)["lastRun"]
    window.click("#job-run")
    after = wait_for(lambda: job_state(window, name)["lastRun"] != before and job_state(window, name)["lastRun"],
                     "the run of %s to end" % name, 90)
    # The page learns of the end from a later state event than the engine's answer above.
    wait_for(lambda: window.js("""return import('./js/state.js').then(s =>
                 (s.snapshot.backups || []).find(j => j.name === arguments[0])?.lastRun)""", name) == after,
             "the page to hold the ended run of %s" % name)
    wait_for(lambda: text(window, "#job-run") == "Запустить", "the page to show the run ended")


def journey(program, home, cleanups, extra):
    output = os.path.abspath(extra[0]) if extra else None
    server = Rclone(os.path.join(home.root, "server"))
    cleanups.append(server.stop)
    os.makedirs(server.path("Копии"))
    # Enough files that the run reports progress more than once.
    photos = [home.write("Фото/море.jpg", size=300_000), home.write("Фото/горы.jpg", size=300_000)]
    photos += [home.write("Фото/Отпуск/снимок %02d.jpg" % i, size=40_000 + i) for i in range(60)]
    docs = [home.write("Документы/план.txt", "план"), home.write("Документы/Отчёты/2025.odt", size=200_000),
            home.write("Документы/смета.ods", size=100_000)]
    os.makedirs(home.path("Старое"))
    made = len(photos) + len(docs)

    window = Window(program, home)
    audit = Audit(window)
    cleanups.append(window.quit)
    window.call("servers.save", {"id": "S1", "name": "Дом", "url": server.url, "user": Rclone.USER, "password": Rclone.PASSWORD})
    wait_for(lambda: window.js("return document.querySelector('#servers [data-server=S1]') !== null"), "the server in the sidebar")

    # The page's own words for times, counts and the daily time, as a table.
    texts = window.js("""return import('./js/backups.js').then(async (b) => {
        const e = await import('./js/backup-editor.js');
        const now = new Date(2026, 11, 16, 10, 0), at = (...a) => new Date(...a).getTime();
        return {
          when: [b.lastRunText(0, false, now), b.lastRunText(at(2026, 11, 16, 3, 0), false, now),
                 b.lastRunText(at(2026, 11, 16, 0, 0), false, now), b.lastRunText(at(2026, 11, 15, 23, 59), false, now),
                 b.lastRunText(at(2026, 11, 15, 23, 59), true, now), b.lastRunText(at(2026, 11, 14, 23, 59), false, now),
                 b.lastRunText(at(2025, 0, 2, 8, 0), false, now)],
          report: [b.reportLines({uploaded: 1, skipped: 0, failed: 0, bytes: 1024, cancelled: 0}),
                   b.reportLines({uploaded: 21, skipped: 2, failed: 3, bytes: 5, cancelled: 1}),
                   b.reportLines({uploaded: 0, skipped: 1, failed: 1, bytes: 0, cancelled: 0}),
                   b.reportLines({uploaded: 5, skipped: 11, failed: 0, bytes: 3 * 1048576, cancelled: 0})],
          next: [b.nextRunText(at(2026, 11, 16, 12, 0), now), b.nextRunText(at(2026, 11, 17, 3, 0), now),
                 b.nextRunText(at(2026, 11, 20, 3, 0), now), b.nextRunText(at(2026, 11, 16, 9, 0), now)],
          time: ["7:5", "03:00", "23:59", "0:0", "24:00", "12:60", "03:00:00", "", "утро", "-1:30"].map(e.parseTime)};
    })""")
    nb = "\u00a0"
    check([t.replace(nb, " ") for t in texts["when"]] == [
        "Ещё не запускалось", "сегодня в 03:00", "сегодня в 00:00", "вчера", "вчера в 23:59", "14 декабря",
        "2 января 2025 г."], "last-run texts: %r" % texts["when"])
    check(texts["report"] == [["Отправлен 1" + nb + "файл, 1" + nb + "КБ"],
                              ["Отправлен 21" + nb + "файл, 5" + nb + "байт", "Пропущено без изменений 2" + nb + "файла",
                               "3" + nb + "ошибки", "Копирование остановлено до конца"],
                              ["Ничего не отправлено", "Пропущен без изменений 1" + nb + "файл", "1" + nb + "ошибка"],
                              ["Отправлено 5" + nb + "файлов, 3" + nb + "МБ", "Пропущено без изменений 11" + nb + "файлов"]],
          "report lines: %r" % texts["report"])
    check(texts["next"] == ["сегодня в 12:00", "завтра в 03:00", "20 декабря в 03:00", "в ближайшую минуту"],
          "next-run texts: %r" % texts["next"])
    check(texts["time"] == ["07:05", "03:00", "23:59", "00:00", None, None, None, None, None, None],
          "daily times: %r" % texts["time"])

    # Without a hub address the account area says so.
    window.click("#account-item")
    wait_for(lambda: "не настроен в этой сборке" in (text(window, "#account-unavailable") or ""), "the account area without a hub")
    check(text(window, "#jobs") == "Заданий пока нет", "an empty job list says so")

    # The editor: two sources through the picker, the server, the remote folder by browsing.
    window.click("#add-job")
    window.fill("#job-name", "Ноутбук")
    pick_local(window, "Фото")
    pick_local(window, "Документы", highlight=True)
    check(window.js("return [...document.querySelectorAll('#job-sources .source-path')].map(e => e.textContent)")
          == [home.path("Фото"), home.path("Документы")], "both sources listed in the editor")
    window.js("const s = document.getElementById('job-server'); s.value = 'S1'; s.dispatchEvent(new Event('change'))")
    window.click("#job-browse-remote")
    row = wait_for(lambda: window.js("return [...document.querySelectorAll('dialog.picker .picker-row')]"
                                     ".find(r => r.textContent === 'Копии') || null"), "the remote folder Копии")
    # Highlighted, not opened: the highlighted folder is the one chosen.
    window.js("arguments[0].click()", row)
    check(text(window, "#remote-picker-path") == "/", "the remote picker left the root")
    wait_for(lambda: text(window, "#remote-picker-accept") == "Выбрать \u2068«Копии»\u2069", "the button to name Копии")
    window.click("#remote-picker-accept")
    wait_for(lambda: window.js("return document.getElementById('job-remote').value") == "Копии", "the chosen remote folder")
    check(window.js("return document.getElementById('mirror-warning').closest('[hidden]') !== null"),
          "no mirror warning while mirror is off")
    window.click("#job-save")
    wait_for(lambda: text(window, "#job-title") == "Ноутбук", "the new job's page")
    job = job_state(window, "Ноутбук")
    check(job["sources"] == [home.path("Фото"), home.path("Документы")] and job["server"] == "S1"
          and job["remote"] == "Копии" and not job["mirror"], "the job as saved: %r" % job)
    check(text(window, "#job-report").startswith("Последний запуск") and "ещё не запускалось" in text(window, "#job-report"),
          "a job never run says so")

    # First run: the bar moves, then the report. What the page drew while it
    # ran is recorded in the page, however quickly the run goes.
    window.js("""window.__seen = [];
        new MutationObserver(() => {
          const bar = document.getElementById('job-bar'), count = document.getElementById('job-count');
          const item = document.querySelector('#jobs [data-job]');
          window.__seen.push({max: bar && bar.max, value: bar && bar.hasAttribute('value') ? bar.value : null,
                              count: count && count.textContent, button: document.getElementById('job-run').textContent,
                              sidebar: item && item.classList.contains('running')});
        }).observe(document.body, {subtree: true, childList: true, characterData: true});""")
    window.click("#job-run")
    wait_for(lambda: job_state(window, "Ноутбук")["lastRun"], "the first run to end", 90)
    wait_for(lambda: text(window, "#job-run") == "Запустить" and text(window, "#job-lines"), "the first report")
    seen = window.js("return window.__seen")
    moving = [s for s in seen if s["max"] == made and s["value"] and 0 < s["value"] <= made]
    check(moving, "the progress bar over %d files was drawn while the run went: %r" % (made, seen[-5:]))
    check(all(("из %d\u00a0файлов" % made) in s["count"] and s["button"] == "Остановить" and s["sidebar"] for s in moving),
          "while running: the count of files, «Остановить» and the sidebar's mark: %r" % moving[:3])
    lines = window.js("return [...document.querySelectorAll('#job-lines li')].map(e => e.textContent)")
    check(lines[0].startswith("Отправлено %d\u00a0файлов, " % made) and len(lines) == 1, "the first report: %r" % lines)
    check(text(window, "#job-outcome").startswith("Завершено успешно"), "a clean run: %r" % text(window, "#job-outcome"))
    check(text(window, "#jobs [data-job] .job-when").startswith("сегодня в "), "the sidebar's last run")
    for path in photos + docs:
        remote = server.path("Копии", os.path.relpath(path, home.home))
        check(os.path.getsize(remote) == os.path.getsize(path), "%s on the server" % remote)

    # Second run: all skipped.
    run_and_wait(window, "Ноутбук")
    skipped = ["Ничего не отправлено", "Пропущено без изменений %d\u00a0файлов" % made]
    shown = lambda: window.js("return [...document.querySelectorAll('#job-lines li')].map(e => e.textContent)")
    # The new report reaches the page with the state after the run's end.
    wait_for(lambda: shown() == skipped, "the second report to say all were skipped", 10)

    # The editor again: mirror on shows its warning; a third source; an invalid time is refused.
    window.click("#job-edit")
    wait_for(lambda: text(window, "dialog .dialog-title") == "Изменить задание", "the editor of the job")
    window.click("#job-mirror")
    wait_for(lambda: "будут удалены" in (text(window, "#mirror-warning") or ""), "the mirror warning")
    pick_local(window, "Старое")
    window.click("#job-daily")
    for bad in ("25:00", "7:60", "утро", "", "03:00:00"):
        window.fill("#job-time", bad)
        check(window.js("return document.getElementById('job-save').disabled") and text(window, "#job-time-error"),
              "the time %r cannot be saved" % bad)
    window.js("document.getElementById('job-save').click()")   # a disabled button ignores the click
    check(window.js("return document.querySelector('dialog.job-editor') !== null"), "the editor stays open")
    check(not job_state(window, "Ноутбук")["daily"], "nothing saved with an invalid time")
    window.fill("#job-time", "7:5")
    check(not window.js("return document.getElementById('job-save').disabled"), "a valid time can be saved")
    # A suggested exclusion goes into the list and is no longer offered.
    window.click("#job-exclude-suggestions [data-pattern='*.tmp']")
    check(window.js("return document.getElementById('job-exclude').value") == "*.tmp", "the suggestion in the list")
    check(window.js("return document.querySelector(\"#job-exclude-suggestions [data-pattern='*.tmp']\") === null"),
          "a chosen suggestion is not offered again")
    for theme in ("light", "dark"):
        set_theme(window, theme)
        audit.screen("backup-editor, %s" % theme)
        if output:
            window.screenshot(os.path.join(output, "backup-editor-%s.png" % theme))
    window.click("#job-save")
    wait_for(lambda: job_state(window, "Ноутбук")["mirror"], "mirror saved")
    job = job_state(window, "Ноутбук")
    check(job["daily"] and job["time"] == "07:05" and len(job["sources"]) == 3 and job["exclude"] == ["*.tmp"],
          "the edited job: %r" % job)
    # The page redraws the job from the next state, which may come a moment later.
    wait_for(lambda: "Каждый день в 07:05" in (text(window, ".job-facts") or ""), "the schedule on the page")
    facts = text(window, ".job-facts")
    check("Следующий запуск" in facts and "Последний успешныйсегодня в " in facts, "the next and last good runs: %r" % facts)

    # A local file deleted and a source gone: the mirror run removes the copy, the page says which folder is missing.
    os.remove(photos[0])
    shutil.rmtree(home.path("Старое"))
    # What is left out is neither sent nor, by the mirror, deleted.
    home.write("Документы/черновик.tmp", "черновик")
    with open(server.path("Копии", "Документы", "старый.tmp"), "w") as kept:
        kept.write("старый")
    run_and_wait(window, "Ноутбук")
    check(not os.path.exists(server.path("Копии", "Документы", "черновик.tmp")), "an excluded file is not sent")
    check(os.path.exists(server.path("Копии", "Документы", "старый.tmp")), "an excluded remote file stays")
    check(not os.path.exists(server.path("Копии", "Фото", "море.jpg")), "the remote copy of a deleted file is gone")
    check(os.path.exists(server.path("Копии", "Фото", "горы.jpg")), "the other copy stays")
    # The report reaches the page with the state after the run's end.
    errors = wait_for(lambda: window.js("return [...document.querySelectorAll('#job-errors li')].map(e => e.textContent)"),
                      "the run's error lines on the page")
    check(errors == ["Нет папки " + home.path("Старое")], "the missing source's line: %r" % errors)
    check(text(window, "#job-outcome").startswith("Завершено с ошибками"), "the outcome with errors")
    check(window.js("return document.querySelector('#jobs [data-job] .job-mark.errors') !== null"),
          "the sidebar marks the run with errors")
    for theme in ("light", "dark"):
        set_theme(window, theme)
        audit.screen("backup-job, %s" % theme)
        if output:
            window.screenshot(os.path.join(output, "backup-job-%s.png" % theme))
        window.call("set", {"key": "theme", "value": "system"})

    # Most of a source gone at once: nothing is deleted until the user says so, for one run.
    gone = photos[2:57]
    for path in gone:
        os.remove(path)
    run_and_wait(window, "Ноутбук")
    held = wait_for(lambda: text(window, "#job-held"), "the held deletions on the page")
    check("55\u00a0объектов" in held, "the count of held deletions: %r" % held)
    check(all(os.path.exists(server.path("Копии", os.path.relpath(p, home.home))) for p in gone), "nothing deleted yet")
    for theme in ("light", "dark"):
        set_theme(window, theme)
        audit.screen("backup-held, %s" % theme)
        if output:
            window.screenshot(os.path.join(output, "backup-held-%s.png" % theme))
        window.call("set", {"key": "theme", "value": "system"})
    before = job_state(window, "Ноутбук")["lastRun"]
    window.click("#job-delete-anyway")
    wait_for(lambda: "(55\u00a0объектов)" in (text(window, "dialog .dialog-text") or ""), "the question before deleting")
    window.click_text("dialog .button", "Удалить всё равно")
    wait_for(lambda: job_state(window, "Ноутбук")["lastRun"] != before, "the confirmed run to end", 90)
    wait_for(lambda: text(window, "#job-held") is None, "no held deletions after the confirmed run")
    check(not any(os.path.exists(server.path("Копии", os.path.relpath(p, home.home))) for p in gone), "the copies deleted")
    check(os.path.exists(server.path("Копии", "Фото", "горы.jpg")), "what is still here stays")

    # Restore back to the sources: what is gone comes back, what differs waits for the user's answer.
    # The server keeps the time of its upload: the files here are given it, as after a restore, so that
    # they count as unchanged.
    for top in ("Фото", "Документы"):
        for folder, _, names in os.walk(home.path(top)):
            for name in names:
                copy = server.path("Копии", os.path.relpath(os.path.join(folder, name), home.home))
                if os.path.exists(copy):
                    os.utime(os.path.join(folder, name), (os.stat(copy).st_mtime, os.stat(copy).st_mtime))
    os.remove(photos[1])
    home.write("Документы/план.txt", "новый план")
    window.click("#job-restore")
    rows = wait_for(lambda: window.js("return [...document.querySelectorAll('dialog.restore-dialog .picker-row')]"
                                      ".map(r => r.textContent)"), "the copy's top folders")
    check({"Документы← " + home.path("Документы"), "Фото← " + home.path("Фото")} <= set(rows),
          "each top folder with its source: %r" % rows)
    check(text(window, "#restore-accept") == "Восстановить \u2068«всё»\u2069", "with nothing highlighted, all of it")
    window.click("#restore-accept")
    wait_for(lambda: window.js("return document.querySelector('dialog.restore-dialog') === null"), "the restore dialog to close")
    lines = wait_for(lambda: window.js("return [...document.querySelectorAll('#restore-lines li')].map(e => e.textContent)"),
                     "the restore's report", 30)
    # The photo deleted here, and the file left out here but still on the server.
    check(lines[0].startswith("Восстановлено: 2\u00a0файла, ") and lines[1].startswith("Пропущено: "), "the report: %r" % lines)
    check(os.path.getsize(photos[1]) == 300_000, "the deleted photo is back")
    check(open(home.path("Документы/старый.tmp")).read() == "старый", "the file only the server had")
    check(open(home.path("Документы/план.txt")).read() == "новый план", "a file that differs is not replaced unasked")
    check("1\u00a0файл с другим содержимым" in text(window, "#restore-conflicts"), "the page says one file differs")
    window.click("#restore-answer")
    window.click("#restore-keep")
    wait_for(lambda: os.path.exists(home.path("Документы/план 2.txt")), "the copy kept beside the changed file")
    check(open(home.path("Документы/план 2.txt")).read() == "план" and open(home.path("Документы/план.txt")).read() == "новый план",
          "both kept")

    # One folder into a chosen folder.
    os.makedirs(home.path("Восстановлено"))
    wait_for(lambda: not window.js("return document.getElementById('job-restore').disabled"), "the restore to end")
    window.click("#job-restore")
    row = wait_for(lambda: window.js("return [...document.querySelectorAll('dialog.restore-dialog .picker-row')]"
                                     ".find(r => r.textContent.startsWith('Фото')) || null"), "Фото in the copy")
    window.js("arguments[0].dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))", row)
    row = wait_for(lambda: window.js("return [...document.querySelectorAll('dialog.restore-dialog .picker-row')]"
                                     ".find(r => r.textContent === 'Отпуск') || null"), "Отпуск inside Фото")
    window.js("arguments[0].click()", row)
    window.click("#restore-pick")
    row = wait_for(lambda: window.js("return [...document.querySelectorAll('dialog.picker:not(.restore-dialog) .picker-row')]"
                                     ".find(r => r.textContent === 'Восстановлено') || null"), "the local folder")
    window.js("arguments[0].click()", row)
    window.click("dialog.picker:not(.restore-dialog) #picker-accept")
    wait_for(lambda: text(window, "#restore-folder") == home.path("Восстановлено"), "the chosen folder shown")
    window.click("#restore-accept")
    left = sorted(os.listdir(home.path("Фото/Отпуск")))
    wait_for(lambda: os.path.isdir(home.path("Восстановлено/Отпуск"))
             and sorted(os.listdir(home.path("Восстановлено/Отпуск"))) == left, "Отпуск restored into the chosen folder", 30)

    # A click on the desktop's notice of a run opens that job's page.
    window.click("#places .side-item")
    wait_for(lambda: window.js("return document.getElementById('pane').hidden"), "the folder view")
    window.js("window.__lokka('backup.show', {id: arguments[0]})", job_state(window, "Ноутбук")["id"])
    wait_for(lambda: text(window, "#job-title") == "Ноутбук", "the job's page from the notice")

    # A server that refuses the password: the run stops with that message, shown prominently.
    window.call("servers.save", {"id": "S2", "name": "Офис", "url": server.url, "user": Rclone.USER, "password": "не тот"})
    window.call("backup.save", {"id": "J2", "name": "Офис", "server": "S2", "sources": [home.path("Документы")]})
    window.click("#jobs [data-job=J2]")
    wait_for(lambda: text(window, "#job-title") == "Офис", "the second job's page")
    run_and_wait(window, "Офис")
    check(text(window, "#job-fatal-text") == "Неверный логин или пароль", "the fatal message: %r" % text(window, "#job-fatal"))
    check(text(window, "#job-outcome").startswith("Не удалось завершить"), "the outcome of a stopped run")
    check(window.js("return document.querySelector('#jobs [data-job=J2] .job-mark.fatal') !== null"),
          "the sidebar marks the failed run")

    # Going to a folder leaves the job's page; deleting asks first.
    window.click("#places .side-item")
    wait_for(lambda: window.js("return document.getElementById('pane').hidden && !document.getElementById('content').hidden"),
             "the folder view back")
    window.click("#jobs [data-job]:not([data-job=J2])")
    window.click("#job-remove")
    wait_for(lambda: "«Ноутбук»" in (text(window, "dialog .dialog-text") or ""), "the question before deleting")
    window.click_text("dialog .button", "Удалить")
    wait_for(lambda: [j["name"] for j in window.call("state")["backups"]] == ["Офис"], "the job removed")
    wait_for(lambda: window.js("return [...document.querySelectorAll('#jobs [data-job]')].map(e => e.dataset.job)") == ["J2"],
             "the sidebar without the job")
    check(window.js("return document.getElementById('pane').hidden"), "the removed job's page closed")
    check(os.path.exists(server.path("Копии", "Фото", "горы.jpg")), "removing a job leaves the copies")
    audit.check()


run(journey, natural_home=True)
