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
  wait_until 20 "the ${width}x${height} output" output_picture_is "$width" "$height"
  spawn swaybg "$dir/logs/swaybg.log" "${session[@]}" WAYLAND_DEBUG=client \
    swaybg -i "$dir/background.png" -m stretch
  wait_until 20 "the background's first frame" background_drawn "$dir/logs/swaybg.log"
  finish_wlroots_session labwc "$display" labwc:wlroots "$width" "$height" "$scale" yes
}
