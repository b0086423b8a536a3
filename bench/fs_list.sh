#!/usr/bin/env bash
# "fs.list" of a folder of 100,000 files through `lokka --stdio`, side by side
# with `ls -la` of the same folder (which also stats and sorts every entry).
# Each figure is the best of three runs, process start included.
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
count="${FS_LIST_FILES:-100000}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder" "$work/home"
(cd "$work/folder" && seq -f 'file %.0f.txt' 1 "$count" | xargs -d '\n' touch)

source "$(dirname "$0")/timing.sh"
list_with_lokka() {
  printf '{"id":1,"method":"fs.list","args":{"path":"%s"}}\n' "$work/folder" |
    env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
      LOKKA_SUPPORT="$work/support" DBUS_SESSION_BUS_ADDRESS=disabled: "$lokka" --stdio
}
entries=$(list_with_lokka | grep -o '"name"' | wc -l)
lokka_ms=$(best list_with_lokka)
ls_ms=$(best ls -la "$work/folder")
printf '%-28s %8s ms   (%s entries)\n' "lokka fs.list" "$lokka_ms" "$entries"
printf '%-28s %8s ms\n' "ls -la (reference)" "$ls_ms"
