# shellcheck shell=bash
# The labwc part of session.sh, which sources it.
#
# labwc: a stacking wlroots compositor in the manner of openbox, on the headless backend drawn by
# the CPU, with one output (HEADLESS-1) set to the given mode and scale through its output
# management (wlr-randr), in the environment labwc gives its session (XDG_CURRENT_DESKTOP
# labwc:wlroots), with its default settings: Alt+F4 closes the active window. labwc draws no
# background: swaybg shows it, in the background layer. The Screenshot portal is
# xdg-desktop-portal-wlr, which labwc's portals.conf names and which writes its picture to
# /tmp/out.png, as on sway; start returns once a portal screenshot has come back.
#
# keep-compositing.py keeps labwc rendering every frame, as a real display does, and gives the
# seat its pointer. labwc ends at start unless /tmp/.X11-unix belongs to root. The packages are
# labwc wlr-randr swaybg grim pipewire dbus-daemon libglib2.0-bin python3-gi xdg-desktop-portal
# xdg-desktop-portal-wlr xdg-desktop-portal-gtk.

start_labwc() {
  local width=$1 height=$2 scale=$3
  install -d -m 700 -o "$user" "$dir/config/labwc"

  spawn labwc "$dir/logs/labwc.log" "${base[@]}" XDG_CONFIG_HOME="$dir/config" WLR_BACKENDS=headless \
    WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman XDG_CURRENT_DESKTOP=labwc:wlroots labwc
  wait_until 20 "labwc's Wayland socket" first_match "$run/wayland-[0-9]*" >/dev/null
  local display
  display=$(basename "$(first_match "$run/wayland-[0-9]*")")
  local session=("${base[@]}" WAYLAND_DISPLAY="$display" XDG_CURRENT_DESKTOP=labwc:wlroots
    XDG_SESSION_TYPE=wayland DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus")
  session_env=("${session[@]}")

  wait_until 20 "labwc's output" as_user "${session[@]}" wlr-randr --output HEADLESS-1 \
    --custom-mode "${width}x${height}" --scale "$scale"
  wait_until 20 "the ${width}x${height} output" labwc_output_is "$width" "$height"
  spawn swaybg "$dir/logs/swaybg.log" "${session[@]}" WAYLAND_DEBUG=client \
    swaybg -i "$dir/background.png" -m stretch
  wait_until 20 "the background's first frame" background_drawn "$dir/logs/swaybg.log"
  install -m 644 -o "$user" "$here/keep-compositing.py" "$dir/keep-compositing.py"
  spawn keep-compositing "$dir/logs/keep-compositing.log" "${session[@]}" /usr/bin/python3 "$dir/keep-compositing.py"
  wait_until 20 "labwc's seat and overlay" grep -qx ready "$dir/logs/keep-compositing.log"

  start_session_bus "${session[@]}"
  # xdg-desktop-portal-wlr quits at start when it cannot reach PipeWire.
  spawn pipewire "$dir/logs/pipewire.log" "${session[@]}" pipewire
  wait_until 20 "PipeWire's socket" test -S "$run/pipewire-0"

  printf '%s\n' "WAYLAND_DISPLAY=$display" "XDG_RUNTIME_DIR=$run" \
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus" XDG_CURRENT_DESKTOP=labwc:wlroots \
    XDG_SESSION_TYPE=wayland "HOME=$dir/home" "USER=$user" >"$dir/env"
  chown "$user:" "$dir/env"

  # Started before anyone asks it anything, for the reason given in session-sway.sh.
  spawn xdg-desktop-portal-wlr "$dir/logs/portal-wlr.log" "${session[@]}" \
    "$portal_libexec/xdg-desktop-portal-wlr"
  wait_until 20 "xdg-desktop-portal-wlr's bus name" bus_name_owned org.freedesktop.impl.portal.desktop.wlr
  wait_until 20 "an answer from xdg-desktop-portal-wlr" wlr_listens

  await_portal_screenshot
  echo "labwc session ready in $dir: $display ${width}x${height} scale $scale," \
    "Screenshot portal version $(screenshot_version)"
  echo "run programs with: runuser -u $user -- env \$(cat $dir/env) PROGRAM"
}

# The output's mode, from the header of a PPM picture of it.
labwc_output_is() {
  [[ $(as_user "${session_env[@]}" grim -t ppm - 2>/dev/null | head -n 2 | tail -n 1) == "$1 $2" ]]
}
