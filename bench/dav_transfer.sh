#!/usr/bin/env bash
# Upload and download of a 1 GiB file to a local rclone WebDAV server: our
# client against the curl command line, time and peak memory side by side.
# Takes a few minutes; SIZE_MIB changes the file size.
set -euo pipefail
bench="${LOKKA_BUILD:-build}/bench/dav_transfer_bench"
size="${SIZE_MIB:-1024}"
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
mkdir -p "$work/data" "$work/local"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
RCLONE_CONFIG=/dev/null HOME="$work" rclone serve webdav "$work/data" --addr "127.0.0.1:$port" \
  --user bench --pass bench --dir-cache-time 100ms --log-file "$work/rclone.log" &
server_pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
head -c "${size}M" /dev/urandom > "$work/local/big.bin"
"$bench" "http://127.0.0.1:$port/" bench bench "$work/local/big.bin" "$work/local"
