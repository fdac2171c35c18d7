#!/usr/bin/env bash
# Installs the Debian package read from standard input as a user would, with apt-get on a new
# machine, and runs the program from the PATH on a virtual screen until its window covers it.
# Run as root on a machine that has none of the program's libraries.
set -euo pipefail

readonly Width=800 Height=600
work=$(mktemp -d)
cat >"$work/grelin.deb"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "$work/grelin.deb" xvfb x11-utils >/dev/null
[[ $(command -v grelin) == /usr/bin/grelin ]]
[[ $(readlink -f /usr/lib/grelin/Grelin.ini) == /etc/grelin/Grelin.ini ]]

# The server picks a free display: a root shares the machine's abstract sockets.
grelin=
Xvfb -displayfd 3 -screen 0 ${Width}x${Height}x24 -nolisten tcp -noreset 3>"$work/display" &
xvfb=$!
trap 'kill $xvfb $grelin 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 300); do [[ -s $work/display ]] && xdpyinfo -display ":$(cat "$work/display")" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
xdpyinfo >/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
grelin &
grelin=$!
# The window is mapped, then made to cover the screen: the test waits for both.
for _ in $(seq 300); do
  geometry=$(xwininfo -name Grelin 2>/dev/null || true)
  if grep -q 'Map State: IsViewable' <<<"$geometry" && grep -Eq 'Absolute upper-left X: +0$' <<<"$geometry" &&
    grep -Eq 'Absolute upper-left Y: +0$' <<<"$geometry" && grep -q "Width: $Width" <<<"$geometry" &&
    grep -q "Height: $Height" <<<"$geometry"; then
    grep -E 'Width|Height|Absolute' <<<"$geometry"
    echo "grelin from the package covers the screen"
    exit 0
  fi
  kill -0 $grelin || { echo "grelin ended before its window covered the screen" >&2; exit 1; }
  sleep 0.1
done
echo "no Grelin window covered the screen within 30 s: ${geometry:-none}" >&2
exit 1
