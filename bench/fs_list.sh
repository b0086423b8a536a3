#!/usr/bin/env bash
# "fs.list" of a folder of 100,000 files through `lokka --stdio`, side by side
# with `ls -la` of the same folder (which also stats and sorts every entry).
# Each figure is the median of BENCH_RUNS (5) runs taken in turn with the
# reference, process start included.
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
count="${FS_LIST_FILES:-100000}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/folder" "$work/home"
(cd "$work/folder" && seq -f 'file %.0f.txt' 1 "$count" | xargs -d '\n' touch)

source "$(dirname "$0")/timing.sh"
# The request waits in a file and the settings are plain assignments: the
# reference is one process, and a pipe or `env` would add processes of their own.
printf '{"id":1,"method":"fs.list","args":{"path":"%s"}}\n' "$work/folder" >"$work/request"
list_with_lokka() {
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    LOKKA_SUPPORT="$work/support" DBUS_SESSION_BUS_ADDRESS=disabled: "$lokka" --stdio <"$work/request"
}
list_with_ls() { ls -la "$work/folder"; }
entries=$(list_with_lokka | grep -o '"name"' | wc -l)
read -r lokka_ms ls_ms < <(side_by_side list_with_lokka list_with_ls)
printf '%-28s %8s ms   (%s entries; median of %s)\n' "lokka fs.list" "$lokka_ms" "$entries" "${BENCH_RUNS:-5}"
printf '%-28s %8s ms\n' "ls -la (reference)" "$ls_ms"
figure "fs.list of $count entries" "$lokka_ms" "ls -la" "$ls_ms" "<= 0.80"
