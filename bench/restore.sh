#!/usr/bin/env bash
# Restoring a backup job's copy of 5,000 small files through lokka --stdio
# beside rclone copy of the same folder, from one local rclone server.
set -euo pipefail
exec python3 "$(dirname "$0")/restore.py"
