#!/usr/bin/env bash
# Runs every benchmark on a fresh 1920 x 1080 Xvfb. Usage: bench/run.sh [build folder]
set -euo pipefail
build=${1:-build/default}

exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -noreset -dpi 96 -nolisten tcp 2>/dev/null)
read -r -t 10 number <&3 || { echo "Xvfb did not start" >&2; exit 1; }
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT

"$build/bench/engine_bench"
DISPLAY=":$number" "$build/bench/frame_bench"
"$build/bench/startup_time"
"$build/bench/cpu_use"

# The Windows build's frames under Wine, when it has been built (cmake --preset windows).
if [[ -x "$build/../windows/frame_timer.exe" ]] && command -v wine >/dev/null; then
  prefix=$(mktemp -d /tmp/grelin-wine-XXXXXX)
  trap 'kill "$server" 2>/dev/null || true; WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  DISPLAY= wineboot -i >/dev/null 2>&1
  timeout 180 wineserver -w
  DISPLAY=":$number" wine "$build/../windows/frame_timer.exe" 2>/dev/null
fi
