#!/usr/bin/env bash
# Builds the Debian package from a build folder and installs it as a user would, with apt-get,
# on a new Debian root of SUITE for the package's architecture (made by mmdebstrap, under
# qemu-user for another architecture's), where install-on-new-machine.sh beside this script
# then runs the program from the PATH on a virtual screen until its window covers it.
# Usage: check-install.sh BUILD_DIR SUITE
set -euo pipefail

build=$1
suite=$2

source "$(dirname "$0")/package-check.sh"
deb=$(make_package "$build" DEB)
command -v mmdebstrap >/dev/null || { echo "no mmdebstrap: the test command installs it" >&2; exit 1; }

# The root is thrown away at the end: only what the hooks print is kept.
mmdebstrap --variant=apt --architectures="$(dpkg-deb -f "$deb" Architecture)" \
  --customize-hook="copy-in $deb $(dirname "$(readlink -f "$0")")/install-on-new-machine.sh /tmp" \
  --customize-hook="chroot \"\$1\" sh -c 'bash /tmp/install-on-new-machine.sh </tmp/$(basename "$deb")'" \
  "$suite" /dev/null >"$work/mmdebstrap.log" 2>&1 || { tail -n 30 "$work/mmdebstrap.log" >&2; exit 1; }
grep -v '^I: ' "$work/mmdebstrap.log" | grep -v '^debconf:' || true
