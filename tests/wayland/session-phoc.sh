# shellcheck shell=bash
# The phoc part of session.sh, which sources it.
#
# phoc: the compositor of the Phosh phone shell (wlroots 0.15), on the headless backend drawn by
# the CPU, with one output (HEADLESS-1) of the given mode and scale, in the environment a phone
# session gives it (XDG_CURRENT_DESKTOP=Phosh:GNOME), but without Phosh itself, whose lock screen
# and panels would cover the desktop. phoc draws no background: swaybg shows it, as a wallpaper
# in the background layer. The Screenshot portal is xdg-desktop-portal-wlr, which the portal
# takes for phosh and which writes its picture to /tmp/out.png, as on sway; start returns once a
# portal screenshot has come back.
#
# keep-compositing.py keeps phoc rendering every frame, as a phone's display, which cannot scan
# out shared memory, makes it do, and gives phoc its seat. The packages are phoc swaybg grim
# pipewire dbus-daemon libglib2.0-bin python3-gi xdg-desktop-portal xdg-desktop-portal-wlr
# xdg-desktop-portal-gtk.

start_phoc() {
  local width=$1 height=$2 scale=$3
  cat >"$dir/phoc.ini" <<EOF
[core]
xwayland=false

[output:HEADLESS-1]
mode=${width}x${height}
scale=$scale
EOF
  chown "$user:" "$dir/phoc.ini"

  spawn phoc "$dir/logs/phoc.log" "${base[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman XDG_CURRENT_DESKTOP=Phosh:GNOME phoc -C "$dir/phoc.ini"
  wait_until 20 "phoc's Wayland socket" first_match "$run/wayland-[0-9]*" >/dev/null
  local display
  display=$(basename "$(first_match "$run/wayland-[0-9]*")")
  local session=("${base[@]}" WAYLAND_DISPLAY="$display" XDG_CURRENT_DESKTOP=Phosh:GNOME
    XDG_SESSION_TYPE=wayland DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus")
  session_env=("${session[@]}")

  spawn swaybg "$dir/logs/swaybg.log" "${session[@]}" WAYLAND_DEBUG=client \
    swaybg -i "$dir/background.png" -m stretch
  wait_until 20 "the background's first frame" background_drawn "$dir/logs/swaybg.log"
  # phoc names no mode in its log unless asked to debug: a picture's size tells it.
  wait_until 20 "the ${width}x${height} output" output_picture_is "$width" "$height"
  finish_wlroots_session phoc "$display" Phosh:GNOME "$width" "$height" "$scale" yes
}

