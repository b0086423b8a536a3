#!/usr/bin/env bash
# Listing of a 50,000-entry PROPFIND answer: our parser and href conversion
# against a bare expat pass over the same bytes.
set -euo pipefail
"${LOKKA_BUILD:-build}/bench/dav_parse_bench"
