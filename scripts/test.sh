#!/usr/bin/env bash
# Builds and runs every test: the Windows build under Wine, the arm64 Linux build under
# qemu-user, the Linux build (whose desktop tests start their own Xvfb and openbox, and also drive
# the Windows build under Wine and the arm64 build's program under qemu-user, and whose Wayland
# tests run on Debian 12's desktops here and on Debian 13's inside a root), then
# the Linux build again with the address and undefined-behaviour sanitizers, and the settings
# reader under a fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh test

# One fresh Wine prefix for the run; it takes some 700 MB, so it goes at the end.
WINEPREFIX=$(mktemp -d /tmp/grelin-wine-XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
DISPLAY= wineboot -i >/dev/null 2>&1
timeout 180 wineserver -w

cmake --preset windows
cmake --build --preset windows
ctest --preset windows

# The arm64 build, cross-built; its programs run under qemu-user, which the kernel starts for
# an arm64 executable as it starts a native one, through binfmt_misc.
binfmt=/proc/sys/fs/binfmt_misc
[[ -e $binfmt/status ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
[[ -e $binfmt/qemu-aarch64 ]] || cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register"
grep -qx enabled "$binfmt/qemu-aarch64" || echo 1 >"$binfmt/qemu-aarch64"
cmake --preset arm64
cmake --build --preset arm64
ctest --preset arm64 -j2

# The Wayland desktops of Debian 13 (Plasma 6, labwc, sway 1.10) run in a root of their own,
# built once from Debian's registry and kept for later runs.
bash tests/roots/root.sh build trixie

cmake --preset default -DGRELIN_WINDOWS_EXE="$PWD/build/windows/grelin.exe" -DGRELIN_ARM64_BUILD="$PWD/build/arm64" -DGRELIN_NEWER_ROOT=trixie
cmake --build --preset default
ctest --preset default -j2

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize -j2

# The settings reader under libFuzzer for a minute, and every input that ever broke it.
cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
