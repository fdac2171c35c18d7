#!/usr/bin/env bash
# A headless Wayland desktop whose xdg-desktop-portal takes screenshots, for the Wayland tests, the
# benchmarks and trying the program by hand on a machine without a screen: sway, GNOME Shell,
# KWin, phoc, labwc or weston. Run it as root: none of them runs as root, so the desktop, and every
# program shown on it, runs as an ordinary user (grelin-wl, or GRELIN_WL_USER) made if missing.
#
#   tests/wayland/session.sh start DIR WIDTH HEIGHT SCALE BACKGROUND_PNG [sway|gnome|kde|phoc|labwc|weston [MONITORS]]
#   runuser -u grelin-wl -- env $(cat DIR/env) PROGRAM [ARGS...]
#   tests/wayland/session.sh screenshot DIR OUT_PNG    # the portal's picture, as a program gets it
#   tests/wayland/session.sh stop DIR
#
# start lays out DIR (an absolute path without spaces, which the user must be able to reach, so
# somewhere under /tmp) and returns once the desktop shows the background; it fails with the
# reason and the logs' last lines otherwise, and then stop still cleans up. DIR/env holds one
# VAR=VALUE a line: WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
# XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE, HOME and USER (the user to run programs as), and
# SWAYSOCK on sway. stop ends every process of the session, whether start or a program on the
# desktop began it, and removes DIR.
#
# Each desktop has a file of its own beside this one (session-sway.sh, session-gnome.sh,
# session-kde.sh, session-phoc.sh, session-labwc.sh, session-weston.sh), which says what it starts and which
# packages it needs.
#
# start installs nothing.
set -euo pipefail

portal_picture=/tmp/out.png
portal_libexec=/usr/libexec
# Debian puts KDE's portal in the folder of the machine's architecture.
kde_portal=$(compgen -G '/usr/lib/*/libexec/xdg-desktop-portal-kde' | head -n 1) || kde_portal=xdg-desktop-portal-kde
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")

die() { echo "wayland-session: $*" >&2; exit 1; }

# The desktops' own parts.
source "$here/session-sway.sh"
source "$here/session-gnome.sh"
source "$here/session-kde.sh"
source "$here/session-phoc.sh"
source "$here/session-weston.sh"
source "$here/session-labwc.sh"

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
  [[ $monitors == 1 || (! $desktop =~ ^(phoc|labwc|weston)$ && $monitors =~ ^[1-9]$) ]] ||
    die "the $desktop session has one monitor"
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
      [[ $scale == 1 || $monitors == 1 ]] || die "the GNOME session's monitors have scale 1 only"
      needed=(gnome-shell gsettings pipewire "$portal_libexec/xdg-desktop-portal-gnome")
      packages="gnome-shell pipewire xdg-desktop-portal-gnome" ;;
    kde)
      needed=(kwin_wayland swaybg pipewire "$kde_portal")
      packages="kwin-wayland plasma-workspace xdg-desktop-portal-kde qtwayland5 swaybg pipewire"
      [[ ${GRELIN_KDE_SHELL:-plasma} == plasma ]] || die "GRELIN_KDE_SHELL is plasma or unset, not $GRELIN_KDE_SHELL" ;;
    phoc)
      needed=(phoc swaybg grim pipewire "$portal_libexec/xdg-desktop-portal-wlr"
        "$portal_libexec/xdg-desktop-portal-gtk")
      packages="phoc swaybg grim pipewire xdg-desktop-portal-wlr xdg-desktop-portal-gtk" ;;
    labwc)
      needed=(labwc wlr-randr swaybg grim pipewire "$portal_libexec/xdg-desktop-portal-wlr"
        "$portal_libexec/xdg-desktop-portal-gtk")
      packages="labwc wlr-randr swaybg grim pipewire xdg-desktop-portal-wlr xdg-desktop-portal-gtk"
      [[ $(stat -c %u /tmp/.X11-unix 2>/dev/null) == 0 ]] || install -d -m 1777 -o root /tmp/.X11-unix ;;
    weston)
      # The other sessions take the output's mode, weston its size in logical pixels.
      if [[ ! $scale =~ ^[1-9]$ ]] || ((width % scale != 0 || height % scale != 0)); then
        die "the weston session's scale is a whole number that divides WIDTH and HEIGHT"
      fi
      needed=(weston "$weston_shell" pipewire)
      packages="weston pipewire" ;;
    *) die "the desktop is sway, gnome, kde, phoc, labwc or weston, not $desktop" ;;
  esac
  local missing=() command
  for command in "${needed[@]}" dbus-daemon gdbus setpriv setsid useradd /usr/bin/python3 \
    "$portal_libexec/xdg-desktop-portal"; do
    command -v "$command" >/dev/null || missing+=("$command")
  done
  /usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || missing+=("Python's gi module")
  if [[ $desktop == kde && ${GRELIN_KDE_SHELL:-} == plasma ]]; then
    packages+=" plasma-desktop qml-module-qt-labs-platform qml-module-org-kde-kitemmodels"
    [[ -d /usr/share/plasma/shells/org.kde.plasma.desktop ]] || missing+=("Plasma's desktop shell")
  fi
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

  if [[ $desktop =~ ^(sway|phoc|labwc)$ && -e $portal_picture && $(stat -c %u "$portal_picture") != "$uid" ]]; then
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


# The rest of a wlroots compositor's session (sway, phoc, labwc) once it shows the background:
# where OVERLAY is yes, keep-compositing.py, which keeps it rendering every frame and gives the
# seat its pointer; the session bus, PipeWire, DIR/env (with any further VAR=VALUE given), and
# xdg-desktop-portal-wlr; ready once a portal screenshot has come back.
#
#   finish_wlroots_session NAME DISPLAY DESKTOP WIDTH HEIGHT SCALE OVERLAY [VAR=VALUE...]
finish_wlroots_session() {
  local name=$1 display=$2 desktop=$3 width=$4 height=$5 scale=$6 overlay=$7
  shift 7
  if [[ $overlay == yes ]]; then
    # The helper runs from a copy: the source folder may be closed to the session's user.
    install -m 644 -o "$user" "$here/keep-compositing.py" "$dir/keep-compositing.py"
    spawn keep-compositing "$dir/logs/keep-compositing.log" "${session_env[@]}" /usr/bin/python3 "$dir/keep-compositing.py"
    wait_until 20 "$name's seat and overlay" grep -qx ready "$dir/logs/keep-compositing.log"
  fi

  start_session_bus "${session_env[@]}"
  # xdg-desktop-portal-wlr quits at start when it cannot reach PipeWire.
  spawn pipewire "$dir/logs/pipewire.log" "${session_env[@]}" pipewire
  wait_until 20 "PipeWire's socket" test -S "$run/pipewire-0"

  printf '%s\n' "WAYLAND_DISPLAY=$display" "XDG_RUNTIME_DIR=$run" \
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus" "XDG_CURRENT_DESKTOP=$desktop" \
    XDG_SESSION_TYPE=wayland "$@" "HOME=$dir/home" "USER=$user" >"$dir/env"
  chown "$user:" "$dir/env"

  # xdg-desktop-portal-wlr misses a call that reaches it while it takes its bus name, and then
  # answers nothing until another message wakes it; started by the bus, it gets its first call
  # just then, and xdg-desktop-portal, which asks it at start, stalls for up to 25s. So it is
  # started here, before anyone asks it anything, and answers a Ping once it listens; the other
  # portals start on the bus's demand.
  spawn xdg-desktop-portal-wlr "$dir/logs/portal-wlr.log" "${session_env[@]}" \
    "$portal_libexec/xdg-desktop-portal-wlr"
  wait_until 20 "xdg-desktop-portal-wlr's bus name" bus_name_owned org.freedesktop.impl.portal.desktop.wlr
  wait_until 20 "an answer from xdg-desktop-portal-wlr" wlr_listens

  await_portal_screenshot
  echo "$name session ready in $dir: $display ${width}x${height} scale $scale," \
    "Screenshot portal version $(screenshot_version)"
  echo "run programs with: runuser -u $user -- env \$(cat $dir/env) PROGRAM"
}

# The output's mode, from the header of a PPM picture of it (phoc and labwc name none in their logs).
output_picture_is() {
  [[ $(as_user "${session_env[@]}" grim -t ppm - 2>/dev/null | head -n 2 | tail -n 1) == "$1 $2" ]]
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

# swaybg's surface has had a buffer attached and committed. libwayland 1.23 and later write an
# object's id after "#" where the older ones write "@".
background_drawn() {
  awk '/wl_surface[@#][0-9]+\.attach\(wl_buffer[@#]/ { attached = 1 }
       attached && /wl_surface[@#][0-9]+\.commit\(\)/ { found = 1; exit }
       END { exit !found }' "$1"
}

bus_name_owned() {
  as_user "${session_env[@]}" gdbus call --session --timeout 2 --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null |
    grep -q true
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
