#!/usr/bin/env bash
# Previews of decompression bombs (TIFF, PNG, GIF, WebP, JPEG, BMP declaring
# 100,000 × 100,000 pixels, a TIFF of 2 GB of pixels, and a complete PNG just
# past the 40 Mpx bound), each through the decoding helper, beside the helper
# on a 16×16 PNG; aims: under 0.5 s and under 64 MB more than that PNG each.
set -euo pipefail
build="${LOKKA_BUILD:-build}"
"$build/bench/thumbnail_bench" "$build/lokka-thumbnail"
