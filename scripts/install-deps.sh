#!/usr/bin/env bash
# Installs the Debian packages that building Lokka needs and, with --tests,
# also those its tests need. Non-interactive and safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  dpkg-dev file
  libglib2.0-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libexpat1-dev libicu-dev libsecret-1-dev
  libgtk-4-dev libwebkitgtk-6.0-dev
  zlib1g-dev
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(
    libgtest-dev libgmock-dev python3 openssl curl clang-format git ccache
    rclone apache2 apache2-utils
    nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav lighttpd-mod-openssl
    dbus gnome-keyring libsecret-tools gvfs
    xvfb xauth fonts-dejavu-core webkit2gtk-driver python3-selenium xdotool metacity dunst x11-utils dbus-bin
    clang libclang-rt-dev
    lintian appstream desktop-file-utils
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from elsewhere than Debian (its own npm then conflicts with Debian's).
if [ "${1:-}" = "--tests" ] && ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

# The page journeys' accessibility audit (axe-core), at the version and
# checksum the lock file names, into the checkout's tests/page/node_modules.
if [ "${1:-}" = "--tests" ]; then
  journeys="$(cd "$(dirname "$0")/../tests/page" && pwd)"
  version() { node -p 'const p = require(process.argv[1]); (p.packages ? p.packages["node_modules/axe-core"] : p).version' "$1" 2>/dev/null || true; }
  if [ "$(version "$journeys/package-lock.json")" != "$(version "$journeys/node_modules/axe-core/package.json")" ]; then
    npm ci --prefix "$journeys" --no-audit --no-fund --loglevel=error
  fi
fi
