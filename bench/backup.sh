#!/usr/bin/env bash
# Backup runs against a local rclone WebDAV server, each beside rclone's own
# client doing the same work: a first backup of 5,000 small files; a run with
# nothing changed over 20,000 files (with the requests it sent); and the peak
# memory of a run with nothing changed over 100,000 files.
set -euo pipefail
cd "$(dirname "$0")"
source ./timing.sh
bench="${LOKKA_BUILD:-../build}/bench/backup_bench"
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
RCLONE_CONFIG=/dev/null HOME="$work" rclone serve webdav "$work/data" --addr "127.0.0.1:$port" \
  --user bench --pass bench --dir-cache-time 100ms --log-file "$work/rclone.log" &
server_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
url="http://127.0.0.1:$port/"
obscured=$(RCLONE_CONFIG=/dev/null rclone obscure bench)
rc() {
  env RCLONE_CONFIG=/dev/null HOME="$work" rclone --webdav-url "$url" --webdav-user bench \
    --webdav-pass "$obscured" --webdav-vendor other "$@"
}
ours() { "$bench" run "$url" bench bench "$@"; }
elapsed() {  # seconds taken by "$@", output kept
  local start end
  start=$(now)
  "$@"
  end=$(now)
  printf '%d.%02d s\n' $(((end - start) / 1000000000)) $((((end - start) / 10000000) % 100))
}

echo "-- first backup, 5,000 files of 1-64 KiB in 500 folders"
"$bench" tree "$work/first/tree" 5000 500 1024 65536
printf '%-34s ' "lokka backup:"
ours first "$work/first.json" "$work/first/tree"
printf '%-34s ' "rclone copy --transfers 3:"
elapsed rc copy --transfers 3 "$work/first/tree" :webdav:rclone-first/tree

echo "-- second run, nothing changed, 20,000 files in 2,000 folders"
"$bench" tree "$work/second/tree" 20000 2000 1 1024
mkdir -p "$work/data/ours-second" "$work/data/rclone-second"
cp -r "$work/second/tree" "$work/data/ours-second/"
cp -r "$work/second/tree" "$work/data/rclone-second/"
ours ours-second "$work/second.json" "$work/second/tree" >/dev/null  # records the state
printf '%-34s ' "lokka backup, no change:"
ours ours-second "$work/second.json" "$work/second/tree"
printf '%-34s ' "rclone sync --size-only, no change:"
elapsed rc sync --size-only "$work/second/tree" :webdav:rclone-second/tree
echo "   (one PROPFIND per folder is the floor: 2,000 folders + 20 + 1 = 2,021)"

echo "-- peak memory, nothing changed, 100,000 files in 5,000 folders (aim: at most 80 MiB)"
"$bench" tree "$work/third/tree" 100000 5000 1 64
mkdir -p "$work/data/third"
cp -r "$work/third/tree" "$work/data/third/"
ours third "$work/third.json" "$work/third/tree" >/dev/null  # records the state
printf '%-34s ' "lokka backup, no change:"
ours third "$work/third.json" "$work/third/tree"
printf '%-34s ' "rclone sync --size-only, no change:"
/usr/bin/time -f "%e s  peak RSS %M KiB" env RCLONE_CONFIG=/dev/null HOME="$work" rclone --webdav-url "$url" \
  --webdav-user bench --webdav-pass "$obscured" --webdav-vendor other sync --size-only "$work/third/tree" \
  :webdav:third/tree 2>&1 | tail -1
