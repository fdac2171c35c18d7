#!/usr/bin/env bash
# Runs every benchmark: the frame benchmark on fresh Xvfb screens of 1920 x 1080 and 3840 x 2160,
# the others on screens of their own. Usage: bench/run.sh [build folder]
set -euo pipefail
build=${1:-build/default}

server=
prefix=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null
  if [[ -n $prefix ]]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
  fi
  return 0
}
trap cleanup EXIT

# Starts a fresh Xvfb of that size in place of the last one and sets DISPLAY to it.
start_screen() {
  [[ -n $server ]] && kill "$server" 2>/dev/null
  exec 3< <(Xvfb -displayfd 1 -screen 0 "$1x24" -noreset -dpi 96 -nolisten tcp 2>/dev/null)
  server=$!
  local number
  read -r -t 10 number <&3 || { echo "Xvfb did not start at $1" >&2; exit 1; }
  export DISPLAY=":$number"
}

"$build/bench/engine_bench"
for size in 1920x1080 3840x2160; do
  start_screen "$size"
  "$build/bench/frame_bench"
done
# Two 3840 x 2160 monitors side by side, the primary one on the right, both covered: a copy of
# the benchmark with Monitors=All beside it.
start_screen 7680x2160
xrandr --setmonitor '*right' 3840/600x2160/340+3840+0 none >/dev/null
xrandr --setmonitor left 3840/600x2160/340+0+0 none >/dev/null
two_monitors=$(mktemp -d /tmp/grelin-bench-XXXXXX)
cp "$build/bench/frame_bench" "$two_monitors/"
printf '[Grelin]\nMonitors=All\n' >"$two_monitors/Grelin.ini"
"$two_monitors/frame_bench" --benchmark_filter='BM_Frame(/|EveryWaitTime)'
rm -rf "$two_monitors"
"$build/bench/startup_time"
"$build/bench/cpu_use"

# Start and frames on headless Wayland desktops, where they can run (as root, with sway, GNOME
# Shell or KWin installed).
if ((EUID == 0)) && command -v sway >/dev/null; then
  bash "$(dirname "$0")/wayland.sh" "$build"
  bash "$(dirname "$0")/wayland.sh" "$build" 3840 2160
fi
if ((EUID == 0)) && command -v gnome-shell >/dev/null; then
  bash "$(dirname "$0")/wayland.sh" "$build" 1920 1080 gnome
fi
if ((EUID == 0)) && command -v kwin_wayland >/dev/null; then
  bash "$(dirname "$0")/wayland.sh" "$build" 1920 1080 kde
fi

# The Windows build's frames under Wine, when it has been built (cmake --preset windows).
if [[ -x "$build/../windows/frame_timer.exe" ]] && command -v wine >/dev/null; then
  prefix=$(mktemp -d /tmp/grelin-wine-XXXXXX)
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  DISPLAY= wineboot -i >/dev/null 2>&1
  timeout 180 wineserver -w
  start_screen 1920x1080
  wine "$build/../windows/frame_timer.exe" 2>/dev/null
fi
