# shellcheck shell=bash
# The KDE part of session.sh, which sources it.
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
