#!/usr/bin/env bash
# The program on a headless Wayland desktop (sway, GNOME Shell or KWin, each with its Screenshot
# portal): how long its window takes to appear, and its peak memory by then, ten times with each
# way of copying the screen the desktop offers, each beside its floor on the same session (a
# bare Screenshot portal call; sway's own copy, taken by grim; a bare call of KWin's own
# screenshot interface), and the frame benchmark, on an output of the given size.
# Run it as root, after the test command has installed and built everything; bench/run.sh runs it.
# Usage: bench/wayland.sh [build folder] [WIDTH HEIGHT] [sway|gnome|kde]
set -euo pipefail
build=$(realpath "${1:-build/default}")
cd "$(dirname "$0")/.."
width=${2:-1920} height=${3:-1080} desktop=${4:-sway}

dir=$(mktemp -u /tmp/grelin-wl-bench-XXXXXX)
background=$(mktemp /tmp/grelin-wl-background-XXXXXX.png)
applications=$(mktemp -d /tmp/grelin-wl-applications-XXXXXX)
cleanup() {
  # The KDE session's log reader lives until it is ended.
  if [[ -n ${events_PID:-} ]]; then
    kill "$events_PID" 2>/dev/null || true
    wait "$events_PID" 2>/dev/null || true
  fi
  bash tests/wayland/session.sh stop "$dir" >/dev/null 2>&1 || true
  rm -rf "$background" "$applications"
}
trap cleanup EXIT

# A small gradient, stretched over the output by the desktop: a picture with something in it.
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
# KWin copies the screen for the program, as the package's desktop file asks, and for the Python
# that makes the bare calls.
for program in "$dir/grelin" "$(readlink -f /usr/bin/python3)"; do
  sed "s|^Exec=.*|Exec=$program|" resources/grelin.desktop >"$applications/$(basename "$program").desktop"
done
GRELIN_SESSION_APPLICATIONS=$applications \
  bash tests/wayland/session.sh start "$dir" "$width" "$height" 1 "$background" "$desktop" >/dev/null
mapfile -t session_env <"$dir/env"
user=$(sed -n 's/^USER=//p' "$dir/env")
as_user() { runuser -u "$user" -- env "${session_env[@]}" "$@"; }

# The build folder may be closed to the session's user. On KDE a second copy of the program lies
# where no desktop file names it, as a downloaded one does.
mkdir -p "$dir/elsewhere"
cp "$build/grelin" "$build/bench/frame_bench" "$dir/"
cp "$build/grelin" "$dir/elsewhere/"
chmod 755 "$dir/grelin" "$dir/frame_bench" "$dir/elsewhere" "$dir/elsewhere/grelin"

# The desktop says when a window goes on the screen, one line an event, with no polling to
# compete with the start. The session's end ends the stream, and runuser's word on that is no
# news.
if [[ $desktop == sway ]]; then
  # sway sends a first tick as soon as the subscription stands.
  coproc events { exec runuser -u "$user" -- env "${session_env[@]}" swaymsg -m -r -t subscribe '["window", "tick"]' 2>/dev/null; }
  ready='"first": true' mapped='"change": "new".*"app_id": "grelin"'
  close() { as_user swaymsg '[app_id="grelin"] kill' >/dev/null; }
  copies=(direct portal)
elif [[ $desktop == kde ]]; then
  # A KWin script prints each window KWin puts on the screen to KWin's log, which is read from
  # its start, and closes the program's window at once, until it is unloaded.
  cat >"$dir/bench.js" <<'EOF'
workspace.clientAdded.connect(w => {
    print("grelin-bench mapped " + w.resourceClass);
    if (w.resourceClass == "grelin") w.closeWindow();
});
print("grelin-bench listening");
EOF
  chmod 644 "$dir/bench.js"
  coproc events { exec tail -n +1 -F "$dir/logs/kwin.log" 2>/dev/null; }
  for method in "loadScript $dir/bench.js grelin-bench" start; do
    # shellcheck disable=SC2086  # the method's name, then its arguments
    as_user gdbus call --session --dest org.kde.KWin --object-path /Scripting --method org.kde.kwin.Scripting.$method >/dev/null
  done
  ready='js: grelin-bench listening' mapped='js: grelin-bench mapped grelin$'
  close() { :; }
  copies=(kwin kwin-unnamed portal)
else
  # The Shell, in the test session's unsafe mode, is asked to announce each window it maps on
  # the session bus; a listener prints them.
  coproc events {
    exec runuser -u "$user" -- env "${session_env[@]}" /usr/bin/python3 -c '
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.signal_subscribe(None, "org.grelin.Bench", "Mapped", None, None, Gio.DBusSignalFlags.NONE,
                     lambda c, s, p, i, n, args: print("mapped", args.unpack()[0], flush=True))
print("listening", flush=True)
GLib.MainLoop().run()' 2>/dev/null
  }
  ready=listening mapped='^mapped grelin$'
  shell_eval() {
    as_user gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.gnome.Shell.Eval "$1" >/dev/null
  }
  close() {
    shell_eval "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_wm_class() == 'grelin')
      .forEach(w => w.delete(global.get_current_time()))"
  }
  copies=(portal)
  # The user's yes to screenshots, given beforehand.
  as_user gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
    --object-path /org/freedesktop/impl/portal/PermissionStore \
    --method org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' "['yes']" >/dev/null
fi
await_event() {
  local line
  while read -r -t 20 line <&"${events[0]}"; do
    [[ $line =~ $1 ]] && return 0
  done
  echo "$2" >&2
  exit 1
}
await_event "$ready" "the desktop's events did not start"
if [[ $desktop == gnome ]]; then
  shell_eval "global.window_manager.connect('map', (wm, actor) => imports.gi.Gio.DBus.session.emit_signal(null,
    '/org/grelin/Bench', 'org.grelin.Bench', 'Mapped', new imports.gi.GLib.Variant('(s)', [actor.meta_window.get_wm_class() || ''])))"
fi

median_of_ten() {
  mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
  echo "min ${sorted[0]}, median ${sorted[5]}, max ${sorted[9]}"
}

# The floors. The portal's own time for a non-interactive screenshot, from the call to the answer,
# and KWin's for a copy of the output, from the call to the picture's last byte, each in one
# process that was started beforehand; sway's copy as a program of its own takes it, from its
# start to its end.
floor() {
  case $1 in
    portal)
      local milliseconds uri
      while read -r milliseconds uri; do
        echo "$milliseconds"
        rm -f "${uri#file://}"
      done < <(as_user /usr/bin/python3 - 30 10 <tests/wayland/portal-screenshot.py) ;;
    kwin | kwin-unnamed) as_user /usr/bin/python3 - Virtual-0 10 <bench/kwin-screenshot.py ;;
    direct)
      local run begin
      for run in $(seq 10); do
        begin=$(date +%s%N)
        as_user grim -t ppm - >/dev/null
        echo $((($(date +%s%N) - begin) / 1000000))
      done ;;
  esac
}
declare -A floor_names=([portal]="a bare Screenshot portal call" [kwin]="a bare call of KWin's screenshot interface"
  [kwin-unnamed]="a bare call of KWin's screenshot interface"
  [direct]="sway's own copy, by grim")

for copy in "${copies[@]}"; do
  mapfile -t floors < <(floor "$copy")
  ((${#floors[@]} == 10)) || { echo "the floor's runs failed: ${floors[*]}" >&2; exit 1; }
  setting=() program=$dir/grelin
  [[ $copy == portal ]] && setting=(GRELIN_SCREEN_COPY=portal)
  [[ $copy == kwin-unnamed ]] && program=$dir/elsewhere/grelin
  times=() peaks=()
  for run in $(seq 10); do
    begin=$(date +%s%N)
    as_user "${setting[@]}" "$program" >/dev/null 2>&1 &
    pid=$!
    await_event "$mapped" "the window did not appear"
    times+=($((($(date +%s%N) - begin) / 1000000)))
    # The program, once its window is on the screen, unless KWin has closed it already.
    running=$(pgrep -n -u "$user" -x grelin || true)
    peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$running/status" 2>/dev/null || true)
    [[ -n $running && -n $peak ]] && peaks+=($((peak / 1024)))
    close
    wait "$pid" || { echo "the program did not end cleanly" >&2; exit 1; }
  done
  line="Wayland $desktop ${width}x${height}, $copy copy: start to window on the screen (ms, 10 runs): $(median_of_ten "${times[@]}")"
  line+="; floor, ${floor_names[$copy]}: $(median_of_ten "${floors[@]}")"
  ((${#peaks[@]} == 0)) || line+="; peak memory at the window: $(printf '%s\n' "${peaks[@]}" | sort -n | tail -1) MB at most"
  echo "$line"
done
# The frame benchmark's window stays open.
if [[ $desktop == kde ]]; then
  as_user gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript grelin-bench >/dev/null
fi
as_user "$dir/frame_bench"
