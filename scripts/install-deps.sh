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
    libgtest-dev libgmock-dev python3 openssl curl clang-format clang-tidy git ccache
    rclone apache2 apache2-utils
    nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav lighttpd-mod-openssl
    dbus gnome-keyring libsecret-tools gvfs
    xvfb xauth fonts-dejavu-core webkit2gtk-driver python3-selenium xdotool metacity dunst x11-utils dbus-bin
    python3-pyflakes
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

# What the page journeys and the page's lint take from npm (axe-core, ESLint),
# at the versions and checksums the lock file names, into the checkout's
# tests/page/node_modules; again whenever one of them is missing or another version.
if [ "${1:-}" = "--tests" ]; then
  journeys="$(cd "$(dirname "$0")/../tests/page" && pwd)"
  installed() {
    node -e '
      const dir = process.argv[1];
      for (const [name, version] of Object.entries(require(`${dir}/package.json`).devDependencies)) {
        let found = null;
        try { found = require(`${dir}/node_modules/${name}/package.json`).version; } catch {}
        if (found !== version) process.exit(1);
      }' "$journeys"
  }
  if ! installed; then
    npm ci --prefix "$journeys" --no-audit --no-fund --loglevel=error
  fi
fi
