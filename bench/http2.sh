#!/usr/bin/env bash
# HTTP/1.1 against HTTP/2 over TLS: two lokka --stdio processes through one
# 20 ms delaying proxy in front of a local Apache with mod_http2.
set -euo pipefail
exec python3 "$(dirname "$0")/http2.py"
