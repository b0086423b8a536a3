#!/usr/bin/env bash
# Transfers through lokka --stdio against rclone copy, to and from one local rclone server.
set -euo pipefail
exec python3 "$(dirname "$0")/transfers.py"
