#!/usr/bin/env bash
# "fs.search" over a tree of 300,000 entries through `lokka --stdio`, side by
# side with `find -iname` for the same query. Few names match, so both walk
# the whole tree (unless the search reaches its 4-second limit first). Each
# figure is the median of BENCH_RUNS (5) runs taken in turn with the reference.
set -euo pipefail
lokka="${LOKKA_BUILD:?}/lokka"
folders="${FS_SEARCH_FOLDERS:-300}"
per_folder="${FS_SEARCH_FILES:-999}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/home"
for ((d = 0; d < folders; d++)); do
  mkdir -p "$work/tree/$((d % 10))/folder $d"
done
(cd "$work/tree" && for ((d = 0; d < folders; d++)); do
  seq -f "$((d % 10))/folder $d/Report %.0f.txt" 1 "$per_folder"
done | xargs -d '\n' touch)
for ((d = 0; d < folders; d += 30)); do
  touch "$work/tree/$((d % 10))/folder $d/The Needle $d.txt"
done
entries=$(find "$work/tree" -mindepth 1 | wc -l)

source "$(dirname "$0")/timing.sh"
# The request waits in a file and the settings are plain assignments: the
# reference is one process, and a pipe or `env` would add processes of their own.
printf '{"id":1,"method":"fs.search","args":{"path":"%s","query":"NEEDLE"}}\n' "$work/tree" >"$work/request"
search_with_lokka() {
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    LOKKA_SUPPORT="$work/support" DBUS_SESSION_BUS_ADDRESS=disabled: "$lokka" --stdio <"$work/request"
}
find_reference() { find "$work/tree" -mindepth 1 -iname '*needle*'; }
found=$(search_with_lokka | grep -o '"name"' | wc -l)
found_by_find=$(find_reference | wc -l)
read -r lokka_ms find_ms < <(side_by_side search_with_lokka find_reference)
printf 'tree of %s entries; median of %s\n' "$entries" "${BENCH_RUNS:-5}"
printf '%-28s %8s ms   (%s found)\n' "lokka fs.search" "$lokka_ms" "$found"
printf '%-28s %8s ms   (%s found)\n' "find -iname (reference)" "$find_ms" "$found_by_find"
figure "fs.search over $entries entries" "$lokka_ms" "find -iname" "$find_ms" "<= 0.35"
