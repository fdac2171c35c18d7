#!/usr/bin/env bash
# The program on a headless Wayland desktop (sway, its Screenshot portal): how long its window
# takes to appear, ten times with each way of copying the screen, and the frame benchmark, on an
# output of the given size.
# Run it as root, after the test command has installed and built everything; bench/run.sh runs it.
# Usage: bench/wayland.sh [build folder] [WIDTH HEIGHT]
set -euo pipefail
build=$(realpath "${1:-build/default}")
cd "$(dirname "$0")/.."
width=${2:-1920} height=${3:-1080}

dir=$(mktemp -u /tmp/grelin-wl-bench-XXXXXX)
background=$(mktemp /tmp/grelin-wl-background-XXXXXX.png)
cleanup() {
  bash scripts/wayland-session.sh stop "$dir" >/dev/null 2>&1 || true
  rm -f "$background"
}
trap cleanup EXIT

# A small gradient, stretched over the output by sway: a picture with something in it.
/usr/bin/python3 - "$background" <<'EOF'
import struct, sys, zlib
w, h = 64, 36
rows = b''.join(b'\0' + bytes(v for x in range(w) for v in (x * 4, y * 7, 128)) for y in range(h))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
with open(sys.argv[1], 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))
EOF
chmod 644 "$background"
bash scripts/wayland-session.sh start "$dir" "$width" "$height" 1 "$background" >/dev/null
mapfile -t session_env <"$dir/env"
user=$(sed -n 's/^USER=//p' "$dir/env")
as_user() { runuser -u "$user" -- env "${session_env[@]}" "$@"; }

# The build folder may be closed to the session's user.
cp "$build/grelin" "$build/bench/frame_bench" "$dir/"
chmod 755 "$dir/grelin" "$dir/frame_bench"

# sway's window events say when the window is mapped, with no polling to compete with the start.
# One event per line; sway sends a first tick as soon as the subscription stands. The session's
# end ends the stream, and runuser's word on that is no news.
coproc events { exec runuser -u "$user" -- env "${session_env[@]}" swaymsg -m -r -t subscribe '["window", "tick"]' 2>/dev/null; }
await_event() {
  local line
  while read -r -t 20 line <&"${events[0]}"; do
    [[ $line =~ $1 ]] && return 0
  done
  echo "$2" >&2
  exit 1
}
await_event '"first": true' "sway did not take the subscription"
# Each way of copying the screen: the compositor's own copy (the program's choice on sway), and
# the Screenshot portal.
for copy in direct portal; do
  setting=()
  [[ $copy == portal ]] && setting=(GRELIN_SCREEN_COPY=portal)
  times=()
  for run in $(seq 10); do
    begin=$(date +%s%N)
    as_user "${setting[@]}" "$dir/grelin" >/dev/null 2>&1 &
    pid=$!
    await_event '"change": "new".*"app_id": "grelin"' "the window did not appear"
    times+=($((($(date +%s%N) - begin) / 1000000)))
    as_user swaymsg '[app_id="grelin"] kill' >/dev/null
    wait "$pid" || { echo "the program did not end cleanly" >&2; exit 1; }
  done
  mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
  echo "Wayland ${width}x${height}, $copy copy: start to window on the screen (ms, 10 runs): min ${sorted[0]}, median ${sorted[5]}, max ${sorted[9]}"
done
as_user "$dir/frame_bench"
