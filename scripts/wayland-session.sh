#!/usr/bin/env bash
# A headless Wayland desktop whose xdg-desktop-portal takes screenshots, for the Wayland tests and
# for trying the program by hand on a machine without a screen: sway, or GNOME Shell. Run it as
# root: neither runs as root, so the desktop, and every program shown on it, runs as an ordinary
# user (grelin-wl, or GRELIN_WL_USER) that start makes if it is missing.
#
#   scripts/wayland-session.sh start DIR WIDTH HEIGHT SCALE BACKGROUND_PNG [sway|gnome|kde [MONITORS]]
#   runuser -u grelin-wl -- env $(cat DIR/env) PROGRAM [ARGS...]
#   scripts/wayland-session.sh screenshot DIR OUT_PNG    # the portal's picture, as a program gets it
#   scripts/wayland-session.sh stop DIR
#
# start lays out DIR (an absolute path without spaces, which the user must be able to reach, so
# somewhere under /tmp) and returns once the desktop shows the background; it fails with the
# reason and the logs' last lines otherwise, and then stop still cleans up. DIR/env holds one
# VAR=VALUE a line: WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
# XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE, HOME and USER (the user to run programs as), and
# SWAYSOCK on sway. stop ends every process of the session, whether start or a program on the
# desktop began it, and removes DIR.
#
# sway (the default): start returns once a portal screenshot has come back.
# xdg-desktop-portal-wlr always writes its picture to /tmp/out.png, so only one such session at a
# time should take portal screenshots. The packages are sway swaybg grim pipewire dbus-daemon
# libglib2.0-bin python3-gi xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
# (the portal offers Screenshot only next to a backend that can ask the user for access, which
# the gtk one is).
#
# gnome: GNOME Shell as a headless display server with one virtual monitor at scale 1 (or
# MONITORS of them side by side, named Meta-0, Meta-1... from the left, the first primary), its
# overview closed, no animations, banners or screen lock, the top bar without its clock (which
# would change the desktop's picture from one minute to the next), and the Shell's unsafe mode
# on, so that a test may ask it for pictures, windows and input (DIR/env also holds
# GRELIN_DESKTOP=gnome). The Shell asks logind for its session: a stand-in answers on a system
# bus of the session's own. The Screenshot portal asks the user, through the Shell, the first
# time a program wants a picture, as on a new GNOME desktop. The packages are gnome-shell
# xdg-desktop-portal xdg-desktop-portal-gnome dbus-daemon libglib2.0-bin python3-gi.
#
# kde: KWin, KDE Plasma's compositor, on its virtual backend with one output at scale 1 (or
# MONITORS of them side by side, Virtual-0, Virtual-1... from the left, the first primary); the
# background shown by swaybg (a wallpaper client, which KWin takes as the desktop's layer) in
# place of the Plasma shell, whose panel clock would change the desktop's picture; and KDE's
# Screenshot portal, which asks nothing and writes its pictures to ~/Pictures. A program at
# DIR/virtual_input may feed KWin input (its fake input, granted through a .desktop file of the
# session's user); DIR/logs/kwin.log takes what KWin scripts print; DIR/env also holds
# GRELIN_DESKTOP=kde. KWin's executable carries a file capability that containers refuse: a plain
# copy of it runs. The packages are kwin-wayland plasma-workspace (the QML the portal draws with)
# xdg-desktop-portal-kde qtwayland5 swaybg kde-spectacle (pictures from outside, with or without
# the pointer) libkf5screen-bin (kscreen-doctor, KDE's display settings from the command line)
# pipewire dbus-daemon libglib2.0-bin python3-gi.
#
# start installs nothing.
set -euo pipefail

portal_picture=/tmp/out.png
portal_libexec=/usr/libexec
# Debian puts KDE's portal in the folder of the machine's architecture.
kde_portal=$(compgen -G '/usr/lib/*/libexec/xdg-desktop-portal-kde' | head -n 1) || kde_portal=xdg-desktop-portal-kde
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")

die() { echo "wayland-session: $*" >&2; exit 1; }

usage() {
  sed -n '7,10p' "$0" | sed 's/^# *//' >&2
  exit 2
}

# Runs a command as the session's user in exactly the given environment.
as_user() {
  setpriv --reuid="$uid" --regid="$gid" --init-groups -- \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# Starts a daemon of the session in the background and records its pid: every step execs, so
# the pid is the daemon's own. setsid keeps it apart from the caller's terminal, so it lives
# until stop.
spawn() {
  local name=$1 log=$2
  shift 2
  (exec setsid setpriv --reuid="$uid" --regid="$gid" --init-groups -- \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" \
    </dev/null >"$log" 2>&1) &
  echo "$name $!" >>"$dir/pids"
}

# Polls a condition until it holds or the seconds run out; every wait here ends on something
# seen (a socket, a bus name, a log line), never on a fixed delay.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      fail "$what did not happen within ${seconds}s"
    fi
    sleep 0.05
  done
}

# Start failed: end what it began and show why, keeping the logs in DIR for a closer look.
fail() {
  echo "wayland-session: $*" >&2
  if [[ -n ${dir:-} && -d $dir/logs ]]; then
    for log in "$dir"/logs/*.log; do
      [[ -s $log ]] || continue
      echo "--- last lines of $log" >&2
      tail -n 15 "$log" >&2
    done
    end_processes "$dir"
    echo "wayland-session: logs kept in $dir; 'stop $dir' removes it" >&2
  fi
  exit 1
}

read_env() {
  local file=$1/env
  [[ -f $file ]] || die "$1 holds no session (no $file)"
  mapfile -t session_env <"$file"
  user=$(sed -n 's/^USER=//p' "$file")
  uid=$(id -u "$user") || die "user $user is gone"
  gid=$(id -g "$user")
}

# The session's processes: those start recorded, and any other whose environment names the
# session's runtime dir (the portals the bus started, swaybg, programs run with DIR/env).
session_pids() {
  local dir=$1 pid
  local mark="XDG_RUNTIME_DIR=$dir/run"
  {
    if [[ -f $dir/pids ]]; then awk '{print $2}' "$dir/pids"; fi
    for pid in /proc/[0-9]*; do
      pid=${pid#/proc/}
      if [[ $pid != "$$" ]] && grep -qxzF "$mark" "/proc/$pid/environ" 2>/dev/null; then echo "$pid"; fi
    done
  } | sort -un | while read -r pid; do
    # A recorded pid counts only while it still carries the mark: pids get reused.
    if grep -qxzF "$mark" "/proc/$pid/environ" 2>/dev/null; then echo "$pid"; fi
  done
}

# Gone, or a zombie waiting for its parent, which is going too.
all_gone() {
  local pid state
  for pid in "$@"; do
    # The state follows the name in brackets, which may hold spaces.
    state=$(sed 's/.*) \([A-Za-z]\).*/\1/' "/proc/$pid/stat" 2>/dev/null) || continue
    [[ -z $state || $state == Z ]] || return 1
  done
  return 0
}

end_processes() {
  local dir=$1 pids signal deadline ended=()
  for signal in TERM KILL; do
    pids=$(session_pids "$dir")
    [[ -z $pids ]] && break
    # shellcheck disable=SC2086  # one pid a word
    kill -s "$signal" $pids 2>/dev/null || true
    # shellcheck disable=SC2206
    ended+=($pids)
    deadline=$((SECONDS + 5))
    until all_gone "${ended[@]}" || ((SECONDS >= deadline)); do sleep 0.05; done
  done
  pids=$(session_pids "$dir")
  [[ -z $pids ]] || die "processes still running after KILL: $pids"
  # The dead wait for init to reap them; give it a moment, so that ps shows nothing after stop.
  deadline=$((SECONDS + 5))
  until all_reaped "${ended[@]}" || ((SECONDS >= deadline)); do sleep 0.05; done
}

all_reaped() {
  local pid
  for pid in "$@"; do
    [[ -e /proc/$pid ]] && return 1
  done
  return 0
}

# The first file matching a pattern, if there is one.
first_match() {
  local pattern=$1 file
  for file in $pattern; do
    [[ -S $file ]] && { echo "$file"; return 0; }
  done
  return 1
}

start() {
  (($# >= 5 && $# <= 7)) || usage
  dir=$(realpath -m -- "$1")
  local width=$2 height=$3 scale=$4 background=$5 desktop=${6:-sway} monitors=${7:-1}
  [[ $monitors == 1 || ($desktop != sway && $monitors =~ ^[1-9]$) ]] || die "the sway session has one monitor"
  [[ $width =~ ^[1-9][0-9]*$ && $height =~ ^[1-9][0-9]*$ ]] || die "WIDTH and HEIGHT must be whole numbers"
  [[ $scale =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "SCALE must be a number such as 1, 1.5 or 2"
  [[ $dir =~ [[:space:]] ]] && die "DIR may not hold spaces: DIR/env is read word by word"
  [[ -f $background && $(head -c 8 "$background" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    die "$background is not a PNG file"
  (($(id -u) == 0)) || die "run it as root: it starts the desktop as user ${GRELIN_WL_USER:-grelin-wl}"

  local needed packages
  case $desktop in
    sway)
      needed=(sway swaymsg swaybg grim pipewire "$portal_libexec/xdg-desktop-portal-wlr"
        "$portal_libexec/xdg-desktop-portal-gtk")
      packages="sway swaybg grim pipewire xdg-desktop-portal-wlr xdg-desktop-portal-gtk" ;;
    gnome)
      [[ $scale == 1 ]] || die "the GNOME session has scale 1 only"
      needed=(gnome-shell gsettings pipewire "$portal_libexec/xdg-desktop-portal-gnome")
      packages="gnome-shell pipewire xdg-desktop-portal-gnome" ;;
    kde)
      [[ $scale == 1 ]] || die "the KDE session has scale 1 only"
      needed=(kwin_wayland swaybg spectacle pipewire "$kde_portal")
      packages="kwin-wayland plasma-workspace xdg-desktop-portal-kde qtwayland5 swaybg kde-spectacle pipewire" ;;
    *) die "the desktop is sway, gnome or kde, not $desktop" ;;
  esac
  local missing=() command
  for command in "${needed[@]}" dbus-daemon gdbus setpriv setsid useradd /usr/bin/python3 \
    "$portal_libexec/xdg-desktop-portal"; do
    command -v "$command" >/dev/null || missing+=("$command")
  done
  /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || missing+=("Python's gi module")
  ((${#missing[@]} == 0)) ||
    die "missing: ${missing[*]} (install $packages dbus-daemon libglib2.0-bin python3-gi xdg-desktop-portal)"

  user=${GRELIN_WL_USER:-grelin-wl}
  if ! id -u "$user" >/dev/null 2>&1; then
    # Two starts at once may both try; the loser finds the user there.
    useradd --system --user-group --home-dir /nonexistent --no-create-home \
      --shell /usr/sbin/nologin "$user" 2>/dev/null || id -u "$user" >/dev/null ||
      die "could not create user $user"
  fi
  uid=$(id -u "$user")
  gid=$(id -g "$user")

  if [[ $desktop == sway && -e $portal_picture && $(stat -c %u "$portal_picture") != "$uid" ]]; then
    die "$portal_picture belongs to another user, so the portal could not write its picture there; remove it"
  fi
  if [[ -e $dir ]]; then
    [[ -d $dir && -z $(ls -A "$dir") ]] || die "$dir exists and is not empty (a running session? 'stop $dir' first)"
  fi
  mkdir -p "$dir"
  touch "$dir/.wayland-session"
  run=$dir/run
  mkdir -p "$run" "$dir/home" "$dir/logs"
  chmod 700 "$run"
  cp "$background" "$dir/background.png"
  chown -R "$user:" "$dir"
  as_user test -w "$dir" -a -x "$run" ||
    { rm -rf "$dir"; die "user $user cannot reach $dir; put it under /tmp"; }

  base=(HOME="$dir/home" USER="$user" XDG_RUNTIME_DIR="$run")
  "start_$desktop" "$width" "$height" "$scale" "$monitors"
}

start_sway() {
  local width=$1 height=$2 scale=$3
  cat >"$dir/sway.config" <<EOF
output HEADLESS-1 resolution ${width}x${height} scale $scale bg $dir/background.png stretch
xwayland disable
EOF
  chown "$user:" "$dir/sway.config"

  # sway on the headless backend, drawn by the CPU. swaybg, which it starts for the background,
  # logs its Wayland requests (client side only) so that the background's first frame is seen;
  # so would any program that sway itself starts.
  spawn sway "$dir/logs/sway.log" "${base[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman WAYLAND_DEBUG=client sway -c "$dir/sway.config"
  local display swaysock
  wait_until 20 "sway's Wayland socket" first_match "$run/wayland-[0-9]*" >/dev/null
  display=$(basename "$(first_match "$run/wayland-[0-9]*")")
  wait_until 20 "sway's IPC socket" first_match "$run/sway-ipc.*.sock" >/dev/null
  swaysock=$(first_match "$run/sway-ipc.*.sock")
  wait_until 20 "the ${width}x${height} output" output_ready "$swaysock" "$width" "$height"
  wait_until 20 "the background's first frame" background_drawn "$dir/logs/sway.log"

  local session=("${base[@]}" WAYLAND_DISPLAY="$display" SWAYSOCK="$swaysock"
    XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus")

  start_session_bus "${session[@]}"

  # xdg-desktop-portal-wlr quits at start when it cannot reach PipeWire.
  spawn pipewire "$dir/logs/pipewire.log" "${session[@]}" pipewire
  wait_until 20 "PipeWire's socket" test -S "$run/pipewire-0"

  printf '%s\n' "WAYLAND_DISPLAY=$display" "XDG_RUNTIME_DIR=$run" \
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus" XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland \
    "SWAYSOCK=$swaysock" "HOME=$dir/home" "USER=$user" >"$dir/env"
  chown "$user:" "$dir/env"
  session_env=("${session[@]}")

  # xdg-desktop-portal-wlr misses a call that reaches it while it takes its bus name, and then
  # answers nothing until another message wakes it; started by the bus, it gets its first call
  # just then, and xdg-desktop-portal, which asks it at start, stalls for up to 25s. So it is
  # started here, before anyone asks it anything, and answers a Ping once it listens.
  spawn xdg-desktop-portal-wlr "$dir/logs/portal-wlr.log" "${session[@]}" \
    "$portal_libexec/xdg-desktop-portal-wlr"
  wait_until 20 "xdg-desktop-portal-wlr's bus name" bus_name_owned org.freedesktop.impl.portal.desktop.wlr
  wait_until 20 "an answer from xdg-desktop-portal-wlr" wlr_listens

  # The other portals start on the bus's demand.
  await_portal_screenshot
  echo "wayland session ready in $dir: $display ${width}x${height} scale $scale, Screenshot portal version $(screenshot_version)"
  echo "run programs with: runuser -u $user -- env \$(cat $dir/env) PROGRAM"
}

# Ready means the Screenshot portal has answered with a picture.
await_portal_screenshot() {
  wait_until 20 "the Screenshot portal" screenshot_version >/dev/null
  local deadline=$((SECONDS + 30))
  until take_screenshot "$dir/ready.png" 10 2>>"$dir/logs/ready.log"; do
    ((SECONDS < deadline)) || fail "no portal screenshot came back: $(cat "$dir/logs/ready.log")"
    sleep 0.2
  done
}

# The bus starts with the whole session's environment, so every portal it starts has it too;
# the gtk portal needs no accessibility bus for screenshots.
start_session_bus() {
  spawn dbus-daemon "$dir/logs/dbus.log" "$@" NO_AT_BRIDGE=1 GTK_A11Y=none \
    dbus-daemon --session --nofork --address="unix:path=$run/bus"
  wait_until 20 "the session bus" as_user "$@" gdbus call --session \
    --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetId >/dev/null 2>&1
}

start_gnome() {
  local width=$1 height=$2 monitors=$4 n
  local virtual_monitors=()
  for ((n = 0; n < monitors; n++)); do virtual_monitors+=(--virtual-monitor "${width}x${height}"); done
  local session=("${base[@]}" WAYLAND_DISPLAY=wayland-0 XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
    DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$run/system-bus")
  session_env=("${session[@]}")

  # A system bus of the session's own, open to its user, on which the logind stand-in answers.
  cat >"$dir/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$run/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  cp "$here/logind-stand-in.py" "$dir/logind-stand-in.py"
  chown "$user:" "$dir/system-bus.conf" "$dir/logind-stand-in.py"
  spawn system-bus "$dir/logs/system-bus.log" "${session[@]}" \
    dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile
  wait_until 20 "the session's system bus" test -S "$run/system-bus"
  spawn logind "$dir/logs/logind.log" "${session[@]}" /usr/bin/python3 "$dir/logind-stand-in.py"
  wait_until 20 "the logind stand-in" grep -qx ready "$dir/logs/logind.log"

  start_session_bus "${session[@]}"
  # As in a GNOME session, sound and screen casts go through PipeWire.
  spawn pipewire "$dir/logs/pipewire.log" "${session[@]}" pipewire
  wait_until 20 "PipeWire's socket" test -S "$run/pipewire-0"

  # What the Shell reads at start: the background, and what would change the screen by itself.
  local extension=grelin-test@grelin.invalid
  local extensions=$dir/home/.local/share/gnome-shell/extensions/$extension
  mkdir -p "$extensions"
  cat >"$extensions/metadata.json" <<EOF
{"uuid": "$extension", "name": "Test access", "description": "Unsafe mode, and no clock", "shell-version": ["43"]}
EOF
  cat >"$extensions/extension.js" <<'EOF'
const Main = imports.ui.main;
function init() {}
function enable() {
    global.context.unsafe_mode = true;
    Main.panel.statusArea.dateMenu.container.hide();
}
function disable() {}
EOF
  chown -R "$user:" "$dir/home"
  local settings=(
    org.gnome.desktop.background picture-uri "'file://$dir/background.png'"
    org.gnome.desktop.background picture-uri-dark "'file://$dir/background.png'"
    org.gnome.desktop.background picture-options stretched
    org.gnome.desktop.interface enable-animations false
    org.gnome.desktop.session idle-delay "uint32 0"
    org.gnome.desktop.screensaver lock-enabled false
    org.gnome.desktop.screensaver idle-activation-enabled false
    org.gnome.desktop.notifications show-banners false
    org.gnome.shell welcome-dialog-last-shown-version "'999'"
    org.gnome.shell enabled-extensions "['$extension']"
  ) n
  for ((n = 0; n < ${#settings[@]}; n += 3)); do
    as_user "${session[@]}" gsettings set "${settings[@]:n:3}" || fail "gsettings set ${settings[*]:n:3} failed"
  done

  spawn gnome-shell "$dir/logs/gnome-shell.log" "${session[@]}" \
    gnome-shell --headless --wayland --no-x11 --wayland-display wayland-0 "${virtual_monitors[@]}"
  wait_until 30 "the Shell's start" shell_eval_is 'Main.layoutManager._startingUp' false
  # It opens the overview at login; a window mapped then would stay in it.
  shell_eval 'Main.overview.hide()' >/dev/null
  wait_until 20 "the overview to close" shell_eval_is 'Main.overview.visible || Main.overview.animationInProgress' false

  printf '%s\n' WAYLAND_DISPLAY=wayland-0 "XDG_RUNTIME_DIR=$run" \
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus" "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$run/system-bus" \
    XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland GRELIN_DESKTOP=gnome \
    "HOME=$dir/home" "USER=$user" >"$dir/env"
  chown "$user:" "$dir/env"

  # The portals start on the bus's demand, the first one now rather than in a test's first call.
  wait_until 20 "the Screenshot portal" screenshot_version >/dev/null
  echo "GNOME session ready in $dir: wayland-0 ${width}x${height}, Screenshot portal version $(screenshot_version)"
  echo "run programs with: runuser -u $user -- env \$(cat $dir/env) PROGRAM"
}

start_kde() {
  local width=$1 height=$2 monitors=$4
  local session=("${base[@]}" WAYLAND_DISPLAY=wayland-0 XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
    KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 QT_QPA_PLATFORM=wayland
    DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus")
  session_env=("${session[@]}")

  # KWin offers its fake input only to programs that a .desktop file names with it; KDE's portal
  # writes its pictures to the user's Pictures folder, and fails where there is none.
  mkdir -p "$dir/home/.local/share/applications" "$dir/home/Pictures"
  printf '%s\n' '[Desktop Entry]' Type=Application 'Name=Grelin test input' "Exec=$dir/virtual_input" NoDisplay=true \
    X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input >"$dir/home/.local/share/applications/grelin-test-input.desktop"
  # The applications a test installs for the user, there before KWin first reads them.
  if [[ -n ${GRELIN_SESSION_APPLICATIONS:-} ]]; then
    cp -- "$GRELIN_SESSION_APPLICATIONS"/*.desktop "$dir/home/.local/share/applications/"
  fi
  cp "$(command -v kwin_wayland)" "$dir/kwin_wayland"
  chown -R "$user:" "$dir/home" "$dir/kwin_wayland"

  start_session_bus "${session[@]}"
  spawn pipewire "$dir/logs/pipewire.log" "${session[@]}" pipewire
  wait_until 20 "PipeWire's socket" test -S "$run/pipewire-0"

  spawn kwin "$dir/logs/kwin.log" "${session[@]}" \
    "$dir/kwin_wayland" --virtual --width "$width" --height "$height" --output-count "$monitors" --socket wayland-0 --no-lockscreen
  wait_until 30 "KWin's bus name" bus_name_owned org.kde.KWin
  spawn swaybg "$dir/logs/swaybg.log" "${session[@]}" WAYLAND_DEBUG=client \
    swaybg -i "$dir/background.png" -m stretch
  wait_until 20 "the background's first frame" background_drawn "$dir/logs/swaybg.log"

  printf '%s\n' WAYLAND_DISPLAY=wayland-0 "XDG_RUNTIME_DIR=$run" \
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland \
    KDE_FULL_SESSION=true KDE_SESSION_VERSION=5 QT_QPA_PLATFORM=wayland GRELIN_DESKTOP=kde \
    "HOME=$dir/home" "USER=$user" >"$dir/env"
  chown "$user:" "$dir/env"

  # The portals start on the bus's demand.
  await_portal_screenshot
  echo "KDE session ready in $dir: wayland-0 ${width}x${height}, Screenshot portal version $(screenshot_version)"
  echo "run programs with: runuser -u $user -- env \$(cat $dir/env) PROGRAM"
}

# The JavaScript's value as the Shell gives it (JSON), or a failure.
shell_eval() {
  local answer
  answer=$(as_user "${session_env[@]}" gdbus call --session --timeout 5 --dest org.gnome.Shell \
    --object-path /org/gnome/Shell --method org.gnome.Shell.Eval "$1" 2>/dev/null) || return 1
  [[ $answer == "(true, '"* ]] || return 1
  answer=${answer#"(true, '"}
  echo "${answer%"')"}"
}

shell_eval_is() { [[ $(shell_eval "$1") == "$2" ]]; }

output_ready() {
  swaymsg -s "$1" -r -t get_outputs 2>/dev/null | grep -q "\"width\": $2," &&
    swaymsg -s "$1" -r -t get_outputs 2>/dev/null | grep -q "\"height\": $3,"
}

# swaybg's surface has had a buffer attached and committed.
background_drawn() {
  awk '/wl_surface@[0-9]+\.attach\(wl_buffer@/ { attached = 1 }
       attached && /wl_surface@[0-9]+\.commit\(\)/ { found = 1; exit }
       END { exit !found }' "$1"
}

bus_name_owned() {
  as_user "${session_env[@]}" gdbus call --session --timeout 2 --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null |
    grep -q true
}

wlr_listens() {
  as_user "${session_env[@]}" gdbus call --session --timeout 1 \
    --dest org.freedesktop.impl.portal.desktop.wlr --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}

# A short timeout, so that the wait that retries it keeps to its bound.
screenshot_version() {
  as_user "${session_env[@]}" gdbus call --session --timeout 2 --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get \
    org.freedesktop.portal.Screenshot version 2>/dev/null | sed -n 's/.*uint32 \([0-9]*\).*/\1/p'
}

# Asks the portal for a non-interactive screenshot as the session's user and copies the picture
# to OUT; the portal's own file is then removed.
take_screenshot() {
  local out=$1 seconds=$2 uri picture
  # The script goes on standard input: the session's user may not reach this folder.
  uri=$(as_user "${session_env[@]}" /usr/bin/python3 - "$seconds" <"$here/portal-screenshot.py") || return 1
  uri=${uri#* }
  picture=${uri#file://}
  [[ $uri == file://* && -f $picture ]] || { echo "the portal answered '$uri', which is no file" >&2; return 1; }
  cp "$picture" "$out"
  rm -f "$picture"
}

screenshot() {
  (($# == 2)) || usage
  (($(id -u) == 0)) || die "run it as root: it asks the portal as the session's user"
  dir=$(realpath -m -- "$1")
  read_env "$dir"
  take_screenshot "$(realpath -m -- "$2")" 20
}

stop() {
  (($# == 1)) || usage
  dir=$(realpath -m -- "$1")
  [[ -e $dir ]] || return 0
  [[ -f $dir/.wayland-session ]] || die "$dir was not made by start; leaving it alone"
  local user
  user=$(sed -n 's/^USER=//p' "$dir/env" 2>/dev/null || true)
  end_processes "$dir"
  # The document portal mounts a FUSE file system in the runtime dir; one that a KILL left
  # behind would stop rm.
  local mounts mount
  mapfile -t mounts < <(awk -v under="$dir/" 'index($2, under) == 1 {print $2}' /proc/mounts)
  for mount in "${mounts[@]}"; do
    umount -l "$mount" || true
  done
  # The portal's picture is left behind when a program does not take it away.
  if [[ -n $user && -e $portal_picture && $(stat -c %U "$portal_picture") == "$user" ]]; then
    rm -f "$portal_picture"
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  screenshot) shift; screenshot "$@" ;;
  stop) shift; stop "$@" ;;
  *) usage ;;
esac
