#!/usr/bin/env bash
# A large download cut twice on its way: lokka --stdio beside rclone copy,
# bytes fetched and the result checked.
set -euo pipefail
exec python3 "$(dirname "$0")/drops.py"
