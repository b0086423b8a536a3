#!/usr/bin/env bash
# The desktop entry and the AppStream metadata as the package ships them,
# checked by the desktop's own validators; AppStream's warnings and hints fail
# too (offline: the screenshots' addresses are not fetched).
# Usage: validate-metadata.sh DESKTOP_ENTRY METAINFO
set -uo pipefail
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing (scripts/install-deps.sh --tests installs it)" >&2
    exit 1
  }
done
status=0
desktop-file-validate "$1" || status=1
appstreamcli validate --no-net --strict "$2" || status=1
exit $status
