# shellcheck shell=bash
# The weston part of session.sh, which sources it.
#
# weston: Weston 10, the reference compositor, on its headless backend drawn by the CPU, with one
# output of the given size and whole-number scale, its desktop shell showing the background with
# no panel, lock or animations. It has no input devices, so no seat, and offers no screen copy to
# ordinary clients. --debug lets any client take pictures through weston_screenshooter (and adds
# weston_debug_v1 to everyone's globals); weston-screenshooter's PNG takes a pixel's padding byte
# for its alpha, so a window in XRGB8888 with that byte 0, as the program's are, comes out
# transparent black: read the buffer's pixels instead. As in a session that a display manager
# starts from weston.desktop, which names no desktop, DIR/env holds no XDG_CURRENT_DESKTOP. A
# session bus and PipeWire run as on the other desktops, and xdg-desktop-portal is started: no
# portal backend is made for weston, so the portal takes the first backend it finds for each
# interface, and start does not wait for a screenshot. The packages are weston pipewire
# dbus-daemon libglib2.0-bin python3-gi xdg-desktop-portal.

# Debian puts the shell's client in the folder of the machine's architecture.
weston_shell=$(compgen -G '/usr/lib/*/weston-desktop-shell' | head -n 1) ||
  weston_shell=weston-desktop-shell

start_weston() {
  local width=$1 height=$2 scale=$3
  cat >"$dir/weston.ini" <<EOF
[core]
idle-time=0

[shell]
background-image=$dir/background.png
background-type=scale
panel-position=none
locking=false
animation=none
close-animation=none
startup-animation=none
focus-animation=none
EOF
  chown "$user:" "$dir/weston.ini"

  # The shell's clients inherit weston's environment and output: their requests go to weston's
  # log, so that the background's first frame is seen. weston takes the output's size in logical
  # pixels.
  spawn weston "$dir/logs/weston.log" "${base[@]}" WAYLAND_DEBUG=client \
    weston --backend=headless-backend.so --use-pixman --width=$((width / scale)) \
    --height=$((height / scale)) --scale="$scale" --socket=wayland-1 --config="$dir/weston.ini" --debug
  wait_until 20 "weston's Wayland socket" test -S "$run/wayland-1"
  wait_until 20 "the background's first frame" weston_background_drawn "$dir/logs/weston.log"

  local session=("${base[@]}" WAYLAND_DISPLAY=wayland-1 XDG_SESSION_TYPE=wayland
    DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus")
  session_env=("${session[@]}")
  start_session_bus "${session[@]}"
  spawn pipewire "$dir/logs/pipewire.log" "${session[@]}" pipewire
  wait_until 20 "PipeWire's socket" test -S "$run/pipewire-0"

  printf '%s\n' WAYLAND_DISPLAY=wayland-1 "XDG_RUNTIME_DIR=$run" \
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus" XDG_SESSION_TYPE=wayland \
    "HOME=$dir/home" "USER=$user" >"$dir/env"
  chown "$user:" "$dir/env"

  # The bus starts the portal for the first call that names it.
  wait_until 30 "xdg-desktop-portal" portal_answers
  echo "weston session ready in $dir: wayland-1 ${width}x${height} scale $scale," \
    "Screenshot portal version $(screenshot_version || true)"
  echo "run programs with: runuser -u $user -- env \$(cat $dir/env) PROGRAM"
}

# The shell names its background surface, says it is ready once it has drawn it, and then puts
# that picture on it; the keyboard client's requests come in the same log.
weston_background_drawn() {
  awk 'match($0, /set_background\(wl_output@[0-9]+, wl_surface@[0-9]+\)/) {
         surface = substr($0, RSTART, RLENGTH); sub(/.*, /, "", surface); sub(/\)/, "", surface) }
       /desktop_ready\(\)/ { ready = 1 }
       ready && surface != "" && index($0, surface ".attach(wl_buffer@") { attached = 1 }
       attached && index($0, surface ".commit()") { found = 1; exit }
       END { exit !found }' "$1"
}

portal_answers() {
  as_user "${session_env[@]}" gdbus call --session --timeout 5 --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
