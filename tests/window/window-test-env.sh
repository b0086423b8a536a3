# Sourced by the window test scripts: how they fail, and what a machine needs
# before it can show a web view at all.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in xvfb-run xauth dbus-run-session; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: the window tests need Xvfb and D-Bus (scripts/install-deps.sh --tests installs them)"
done
# A stray /.flatpak-info makes every WebKit program skip its sandbox.
[ ! -e /.flatpak-info ] || fail "/.flatpak-info exists on this machine: WebKit would run without its sandbox"
