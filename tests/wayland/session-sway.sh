# shellcheck shell=bash
# The sway part of session.sh, which sources it.
#
# sway (the default): start returns once a portal screenshot has come back. Its MONITORS outputs
# are HEADLESS-1 at the layout's origin, the primary one, and HEADLESS-2... each left of the one
# before.
# xdg-desktop-portal-wlr always writes its picture to /tmp/out.png, so only one such session at a
# time should take portal screenshots. The packages are sway swaybg grim pipewire dbus-daemon
# libglib2.0-bin python3-gi xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
# (the portal offers Screenshot only next to a backend that can ask the user for access, which
# the gtk one is).

start_sway() {
  local width=$1 height=$2 scale=$3 monitors=$4 n
  cat >"$dir/sway.config" <<EOF
output HEADLESS-1 resolution ${width}x${height} scale $scale position 0 0 bg $dir/background.png stretch
xwayland disable
EOF
  # Every further output goes left of the one before, at negative places in the layout, and
  # shows a plain colour of its own.
  for ((n = 2; n <= monitors; n++)); do
    echo "output HEADLESS-$n resolution ${width}x${height} scale $scale position $(awk -v w="$width" -v s="$scale" -v n="$n" 'BEGIN { printf "%d", (1 - n) * w / s }') 0" \
      "bg #$(printf '%02x' $((n * 40)))5f8c solid_color" >>"$dir/sway.config"
  done
  chown "$user:" "$dir/sway.config"

  # sway on the headless backend, drawn by the CPU. swaybg, which it starts for the background,
  # logs its Wayland requests (client side only) so that the background's first frame is seen;
  # so would any program that sway itself starts.
  spawn sway "$dir/logs/sway.log" "${base[@]}" WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS="$monitors" WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman WAYLAND_DEBUG=client sway -c "$dir/sway.config"
  local display swaysock
  wait_until 20 "sway's Wayland socket" first_match "$run/wayland-[0-9]*" >/dev/null
  display=$(basename "$(first_match "$run/wayland-[0-9]*")")
  wait_until 20 "sway's IPC socket" first_match "$run/sway-ipc.*.sock" >/dev/null
  swaysock=$(first_match "$run/sway-ipc.*.sock")
  wait_until 20 "the ${width}x${height} output" output_ready "$swaysock" "$width" "$height"
  wait_until 20 "the background's first frame" background_drawn "$dir/logs/sway.log"

  session_env=("${base[@]}" WAYLAND_DISPLAY="$display" SWAYSOCK="$swaysock"
    XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus")
  # With more than one headless output, sway was seen to scan a fullscreen window's buffer out as
  # it is on one of them, as phoc does, and that output then renders nothing new: the
  # same transparent overlay surface on every output keeps every frame rendered, as a real
  # display, which cannot scan out shared memory, makes it.
  local overlay=no
  if ((monitors > 1)); then overlay=yes; fi
  finish_wlroots_session sway "$display" sway "$width" "$height" "$scale" "$overlay" "SWAYSOCK=$swaysock"
}

output_ready() {
  swaymsg -s "$1" -r -t get_outputs 2>/dev/null | grep -q "\"width\": $2," &&
    swaymsg -s "$1" -r -t get_outputs 2>/dev/null | grep -q "\"height\": $3,"
}


wlr_listens() {
  as_user "${session_env[@]}" gdbus call --session --timeout 1 \
    --dest org.freedesktop.impl.portal.desktop.wlr --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
}
