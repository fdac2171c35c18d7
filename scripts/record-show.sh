#!/usr/bin/env bash
# Records the show on a virtual screen of its own, so no real display is needed: a sample desktop, the program's
# first picture of it, the show as an animated GIF, and the message left at the end.
# Usage: scripts/record-show.sh BINARY OUTDIR
# Writes OUTDIR/desktop.png, OUTDIR/show.gif and OUTDIR/message.png, and prints their absolute paths.
# Needs the Debian packages xvfb openbox x11-apps x11-xserver-utils xdotool imagemagick ffmpeg
# (`scripts/install.sh run` installs them); the message also needs the Japanese font the program uses.
set -euo pipefail

readonly Width=1024 Height=768

if (($# != 2)); then
  echo "usage: $0 BINARY OUTDIR" >&2
  exit 2
fi
binary=$1
outdir=$2
if [[ ! -f $binary || ! -x $binary ]]; then
  echo "$0: $binary is not an executable file" >&2
  exit 2
fi
missing=()
for tool in Xvfb openbox xclock xeyes xcalc xdotool display compare ffmpeg; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "$0: missing ${missing[*]}; run scripts/install.sh run" >&2
  exit 1
fi
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd -P)

work=$(mktemp -d "${TMPDIR:-/tmp}/record-show.XXXXXX")
pids=()

running() {
  # A child that has exited but is not yet reaped still answers kill -0.
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

exited() { ! running "$1"; }

microseconds() { echo "${EPOCHREALTIME//[!0-9]/}"; }

# Polls COMMAND every tenth of a second until it succeeds or SECONDS have passed.
poll() {
  local seconds=$1
  shift
  local deadline=$(($(microseconds) + seconds * 1000000))
  until "$@"; do
    (($(microseconds) < deadline)) || return 1
    sleep 0.1
  done
}

stop() {
  local pid=$1
  running "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  poll 3 exited "$pid" || kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  if ((status != 0)); then
    local log
    for log in "$work"/*.log; do
      [[ -s $log ]] || continue
      echo "--- ${log##*/} (last lines)" >&2
      tail -n 15 "$log" >&2
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "$0: $*" >&2
  exit 1
}

# Xvfb picks a free display itself and writes its number to the descriptor given with -displayfd.
Xvfb -displayfd 3 -screen 0 "${Width}x${Height}x24" -noreset -dpi 96 -nolisten tcp \
  3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
display_number=
display_written() { read -r display_number 2>/dev/null <"$work/display" || ! running "$xvfb"; }
if ! poll 15 display_written || [[ ! $display_number =~ ^[0-9]+$ ]]; then
  fail "Xvfb did not start"
fi
export DISPLAY=":$display_number"

# A configuration folder of its own keeps the stock key bindings, alt+F4 among them, whatever the user has set.
XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" openbox --sm-disable </dev/null >"$work/openbox.log" 2>&1 &
pids+=("$!")
wm_ready() { xdotool get_num_desktops >/dev/null 2>&1; }
poll 15 wm_ready || fail "openbox did not start"

# display exits with 1 even once the background is set, so its status says nothing.
timeout 20 display -size "${Width}x${Height}" -window root 'gradient:#3a6186-#89253e' >"$work/background.log" 2>&1 || true
# The pointer starts in the middle, where it would light up whatever button lies there.
xdotool mousemove 250 620
start_window() {
  local class=$1
  shift
  "$@" </dev/null >>"$work/apps.log" 2>&1 &
  pids+=("$!")
  timeout 15 xdotool search --sync --onlyvisible --class "$class" >/dev/null || fail "$1 did not show its window"
}
start_window XClock xclock -geometry 200x200+80+70
start_window XEyes xeyes -geometry 220x160+740+90
start_window XCalc xcalc -geometry +430+300
# Mapping is not drawing: the decorations and the clients' first paint follow it.
sleep 1
ffmpeg_grab() {
  ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -draw_mouse 0 -video_size "${Width}x${Height}" -i "$DISPLAY" "$@"
}
ffmpeg_grab -frames:v 1 -y "$work/before.png" || fail "could not take a picture of the sample desktop"

mkdir "$work/app"
cp "$binary" "$work/app/grelin"
# 40 ms a frame instead of 10 stretches the 61 frames over about 2.4 s, so a 30 fps recording catches nearly all;
# the other keys are left out so that the program's own defaults are what is shown.
cat >"$work/app/Grelin.ini" <<'EOF'
[Grelin]
WaitTime=40
EOF
(cd "$work/app" && exec ./grelin) </dev/null >"$work/grelin.log" 2>&1 &
grelin=$!
pids+=("$grelin")
window=$(timeout 15 xdotool search --sync --onlyvisible --class grelin | head -n 1) || true
[[ -n $window ]] || fail "the program did not map its window"
# Its picture is put up by the first expose after mapping.
sleep 0.5
ffmpeg_grab -frames:v 1 -y "$outdir/desktop.png" || fail "could not take the first picture"
if ! differing=$(compare -metric AE "$work/before.png" "$outdir/desktop.png" null: 2>&1); then
  echo "$0: warning: the first picture differs from the sample desktop in $differing pixels" >&2
fi

# The recorder reads its commands from a pipe, so 'q' can stop it and have it finish the file.
mkfifo "$work/recorder.in"
exec {recorder_in}<>"$work/recorder.in"
# -t bounds the recording should the 'q' never arrive.
ffmpeg -hide_banner -loglevel error -f x11grab -framerate 30 -draw_mouse 1 -video_size "${Width}x${Height}" -i "$DISPLAY" \
  -t 30 -c:v libx264rgb -preset ultrafast -qp 0 -progress "$work/recorder.progress" -y "$work/show.mkv" \
  <&"$recorder_in" >"$work/recorder.log" 2>&1 &
recorder=$!
pids+=("$recorder")
recording() { grep -Eq '^frame=[1-9]' "$work/recorder.progress" 2>/dev/null; }
poll 15 recording || fail "the recorder did not start"
# A few still frames before the click show the desktop the show starts from.
sleep 0.5
xdotool mousemove $((Width / 2)) $((Height / 2)) click 1
sleep 4
echo q >&"$recorder_in"
poll 10 exited "$recorder" || fail "the recorder did not stop"
wait "$recorder" || fail "the recorder failed"
exec {recorder_in}>&-
ffmpeg_grab -frames:v 1 -y "$outdir/message.png" || fail "could not take the picture of the message"

# Focus first: openbox acts on alt+F4 only for the focused window, and sends it WM_DELETE_WINDOW.
timeout 10 xdotool windowactivate --sync "$window" || fail "could not focus the program's window"
xdotool key --clearmodifiers alt+F4
poll 5 exited "$grelin" || fail "the program did not exit within 5 s of the close request"
grelin_status=0
wait "$grelin" || grelin_status=$?

# One palette made from the whole recording keeps the desktop's colours and the black and white of the end true.
ffmpeg -nostdin -hide_banner -loglevel error -i "$work/show.mkv" \
  -vf 'scale=640:-1:flags=lanczos,split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle' \
  -loop 0 -y "$outdir/show.gif" || fail "could not make the GIF"

if [[ -s $work/grelin.log ]]; then
  echo "$0: the program wrote:" >&2
  sed 's/^/  /' "$work/grelin.log" >&2
fi
((grelin_status == 0)) || fail "the program exited with status $grelin_status"
printf '%s\n' "$outdir/desktop.png" "$outdir/show.gif" "$outdir/message.png"
