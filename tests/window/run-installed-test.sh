#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program
# under Xvfb: it must find its page in its own data folder and answer the
# page's first request, then show its first folder. Usage: run-installed-test.sh BUILD_DIR
set -uo pipefail
build=$1

source "$(dirname "$0")/window-test-env.sh"

prefix=$(mktemp -d)
# WebKit's helper processes may still be writing their caches as they exit.
cleanUp() { for _ in $(seq 50); do rm -rf "$prefix" 2>/dev/null && return; sleep 0.1; done; rm -rf "$prefix"; }
trap cleanUp EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for file in bin/lokka bin/lokka-window bin/lokka-thumbnail share/lokka/web/index.html share/applications/app.quorvel.Lokka.desktop \
  share/icons/hicolor/scalable/apps/app.quorvel.Lokka.svg; do
  [ -e "$prefix/$file" ] || fail "$file was not installed"
done
grep -qx 'Exec=lokka %U' "$prefix/share/applications/app.quorvel.Lokka.desktop" || fail "the desktop entry does not start lokka"
grep -qx 'Icon=app.quorvel.Lokka' "$prefix/share/applications/app.quorvel.Lokka.desktop" ||
  fail "the desktop entry names another icon"

home="$prefix/home"
mkdir -p "$home"
env -u LOKKA_RESOURCES HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" LOKKA_SUPPORT="$home/support" GTK_A11Y=none \
  xvfb-run -a dbus-run-session -- "$prefix/bin/lokka" --screenshot="$prefix/shot.png" >"$prefix/out" 2>"$prefix/err"
status=$?
cat "$prefix/out"
if [ "$status" -ne 0 ]; then
  grep -v '^dbus-daemon\[' "$prefix/err" >&2
  fail "the installed program did not show its page (exit status $status)"
fi
grep -q "first bridge reply" "$prefix/out" || fail "the installed page never reached the bridge"
grep -q "first folder painted" "$prefix/out" || fail "the installed page never showed its first folder"
echo "PASS"
