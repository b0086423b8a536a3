#!/usr/bin/env bash
# Transfers over a network with a 20 ms round trip: lokka --stdio beside
# rclone copy with 1 and 4 transfers, through one delaying proxy in front of
# a local rclone server, with the requests each sends per file.
set -euo pipefail
exec python3 "$(dirname "$0")/latency.py"
