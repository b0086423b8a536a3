#!/usr/bin/env bash
# Packs the build in BUILD_DIR as a Debian package, checks it with lintian,
# installs it with apt-get, starts the installed program as a user would
# (--version, --stdio, the window under Xvfb with its page from the installed
# data folder) and removes the package again, whatever happened.
# It changes the machine's packages, so scripts/test runs it as a step of its
# plain phase (CI runs as root), not as a test of the suite.
# Usage: tests/package/package-test.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: package-test.sh BUILD_DIR}" && pwd)

source "$root/tests/window/window-test-env.sh"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# A copy the user installed is not the test's to replace or remove.
if dpkg-query -W -f='${Status}' lokka 2>/dev/null | grep -q 'install ok installed'; then
  fail "the package lokka is already installed on this machine; remove it before the package test"
fi

work=$(mktemp -d)
installed=false
cleanUp() {
  if $installed; then
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q lokka >/dev/null ||
      echo "package test: apt-get remove lokka failed" >&2
  fi
  # WebKit's helper processes may still be writing their caches as they exit.
  for _ in $(seq 50); do rm -rf "$work" 2>/dev/null && return; sleep 0.1; done
  rm -rf "$work"
}
trap cleanUp EXIT

seconds() { date +%s%N; }
took() {
  local ms=$((($(seconds) - $2) / 1000000))
  printf '%s: %d.%d s\n' "$1" $((ms / 1000)) $((ms % 1000 / 100))
}

start=$(seconds)
package=$("$root/scripts/package" "$build" 2>"$work/package.log") || {
  cat "$work/package.log" >&2
  fail "scripts/package failed"
}
took "package built" "$start"
version=$(dpkg-deb -f "$package" Version)
[ "$(dpkg-deb -f "$package" Package)" = lokka ] || fail "the package is not named lokka"
depends=$(dpkg-deb -f "$package" Depends)
# Found by dpkg-shlibdeps, and the two the programs load only when they need them.
for library in libwebkitgtk-6.0 libcurl4 libssl3; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done

start=$(seconds)
lintian --fail-on error "$package" >"$work/lintian" 2>&1 || {
  cat "$work/lintian" >&2
  fail "lintian found errors in the package"
}
cat "$work/lintian"
took "lintian" "$start"

start=$(seconds)
installed=true
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
  --no-install-recommends "$package" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  fail "apt-get install $package failed"
}
took "installed" "$start"

for file in /usr/bin/lokka /usr/bin/lokka-window /usr/bin/lokka-thumbnail /usr/share/lokka/web/index.html \
  /usr/share/applications/app.quorvel.Lokka.desktop /usr/share/metainfo/app.quorvel.Lokka.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/app.quorvel.Lokka.svg \
  /usr/share/icons/hicolor/symbolic/apps/app.quorvel.Lokka-symbolic.svg /usr/share/man/man1/lokka.1.gz; do
  [ -e "$file" ] || fail "$file was not installed"
done

[ "$(/usr/bin/lokka --version)" = "lokka (Quorvel) $version" ] ||
  fail "lokka --version says «$(/usr/bin/lokka --version)», the package is $version"

home="$work/home"
mkdir -p "$home"
user=(env -u LOKKA_RESOURCES HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
  XDG_CACHE_HOME="$home/cache" LOKKA_SUPPORT="$home/support" GTK_A11Y=none)

reply=$(printf '{"id":1,"method":"state"}\n' | "${user[@]}" DBUS_SESSION_BUS_ADDRESS=disabled: /usr/bin/lokka --stdio |
  head -1)
python3 -c 'import json, sys; r = json.loads(sys.argv[1]); sys.exit(r["id"] != 1 or r["value"]["platform"] != "linux")' \
  "$reply" || fail "the installed lokka --stdio answered «$reply»"

# Nothing beside /usr/bin holds a page: the window shows the one in /usr/share/lokka.
start=$(seconds)
"${user[@]}" xvfb-run -a dbus-run-session -- /usr/bin/lokka --screenshot="$work/shot.png" >"$work/out" 2>"$work/err"
status=$?
cat "$work/out"
if [ "$status" -ne 0 ]; then
  grep -v '^dbus-daemon\[' "$work/err" >&2
  fail "the installed window did not show its page (exit status $status)"
fi
grep -q "first bridge reply" "$work/out" || fail "the installed page never reached the bridge"
[ -s "$work/shot.png" ] || fail "the installed window saved no picture"
took "window" "$start"
echo "PASS: lokka $version installed, started and removed"
