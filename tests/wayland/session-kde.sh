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
#
# KWin 6 (Plasma 6) wants a GPU's render node for its virtual backend, and composites without
# OpenGL elsewhere, where its own pictures (KWin's copy, Plasma's portal, spectacle) all fail: it
# runs on its X11 backend in an Xvfb of the session's own (one output; DIR/x11-display names the
# X server), and a stand-in Screenshot portal (picture-portal.py x11) answers with the X server's
# picture. It grants restricted interfaces such as the fake input only with XDG_MENU_PREFIX set.
# It needs xvfb and x11-apps in place of kde-spectacle.
#
# GRELIN_KDE_SHELL=plasma in start's environment runs Plasma's own shell, plasmashell, in place of
# swaybg, laid out as at a user's first Plasma login: the background as its wallpaper, and a panel
# at the bottom with the launcher, the task manager (a button for each window that does not skip
# the task bar, and no pinned launchers), the system tray and "show desktop".
# Animations are off and notifications do not pop up (the tray shows do-not-disturb's bell);
# there is no splash, lock screen or welcome window, and a crash brings up no crash dialog. The
# panel has no clock, so that its picture stays still. start returns once KWin shows the panel
# and the desktop, 3.5 s after plasmashell starts on an idle machine (5 to 7 s beside a build);
# DIR/logs/plasmashell.log takes the shell's output. It needs plasma-desktop (the desktop shell
# and the task manager), qml-module-qt-labs-platform and qml-module-org-kde-kitemmodels (without
# them the tray holds a broken keyboard-layout entry and the launcher's menu does not open).

# Plasma's settings for a quiet shell, and a look-and-feel package of the user's whose layout for
# a first login is Plasma's own (its default panel) with the session's background as wallpaper:
# plasmashell runs it when it finds no layout of its own, before it shows anything. KWin reads
# the animation factor too, so they are written before it starts.
write_plasma_settings() {
  local config=$dir/home/.config look=$dir/home/.local/share/plasma/look-and-feel/grelin.session
  mkdir -p "$config" "$look/contents/layouts"
  printf '%s\n' '[KDE]' AnimationDurationFactor=0 LookAndFeelPackage=grelin.session >"$config/kdeglobals"
  # Do not disturb, until long after any test.
  printf '%s\n' '[DoNotDisturb]' 'Until=2100,1,1,0,0,0' >"$config/plasmanotifyrc"
  printf '%s\n' '{"KPackageStructure": "Plasma/LookAndFeel",' \
    ' "KPlugin": {"Id": "grelin.session", "Name": "Grelin test session"}}' >"$look/metadata.json"
  # Stretched, as swaybg shows it. The panel is Plasma's default one without its clock, which
  # would change the desktop's picture every minute under a test's comparisons (Plasma 6.7's shell
  # shows no panel at all once a layout removes the clock from its default panel), and without
  # the task manager's launchers, which would be buttons of programs that are not running.
  cat >"$look/contents/layouts/org.kde.plasma.desktop-layout.js" <<EOF
const panel = new Panel;
panel.location = "bottom";
panel.height = 2 * Math.ceil(gridUnit * 2.5 / 2);
panel.addWidget("org.kde.plasma.kickoff");
panel.addWidget("org.kde.plasma.pager");
const tasks = panel.addWidget("org.kde.plasma.icontasks");
tasks.currentConfigGroup = ["General"];
tasks.writeConfig("launchers", "");
panel.addWidget("org.kde.plasma.marginsseparator");
panel.addWidget("org.kde.plasma.systemtray");
panel.addWidget("org.kde.plasma.showdesktop");
desktops().forEach(desktop => {
    desktop.wallpaperPlugin = "org.kde.image";
    desktop.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
    desktop.writeConfig("Image", "file://$dir/background.png");
    desktop.writeConfig("FillMode", 0);
});
EOF
}

kwin_scripting() {
  as_user "${session_env[@]}" gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method "org.kde.kwin.Scripting.$1" "${@:2}" >/dev/null
}

# Ready once KWin shows plasmashell's panel and a desktop window on every output, which
# plasmashell maps with their first frame drawn: a script of KWin's says so in KWin's log.
start_plasmashell() {
  cat >"$dir/shell-shown.js" <<'EOF'
let desktops = 0, panels = 0;
const kwin6 = typeof workspace.windowList === "function";
const screens = kwin6 ? workspace.screens.length : workspace.numScreens;
function shown(window) {
    if (window.resourceClass != "org.kde.plasmashell" && window.resourceClass != "plasmashell") return;
    if (window.desktopWindow) desktops++;
    if (window.dock) panels++;
    if (desktops >= screens && panels > 0) print("grelin-shell-shown");
}
(kwin6 ? workspace.windowList() : workspace.clientList()).forEach(shown);
(kwin6 ? workspace.windowAdded : workspace.clientAdded).connect(shown);
EOF
  # KWin takes its bus name before it offers its scripting object.
  wait_until 20 "KWin's scripting interface" kwin_scripting isScriptLoaded grelin-shell-shown
  kwin_scripting loadScript "$dir/shell-shown.js" grelin-shell-shown
  kwin_scripting start
  # KDE_DEBUG keeps KDE's crash dialog away: a shell that crashes stays gone.
  spawn plasmashell "$dir/logs/plasmashell.log" "${session[@]}" KDE_DEBUG=1 plasmashell --no-respawn
  wait_until 60 "Plasma's desktop and panel on the screen" grep -q 'js: grelin-shell-shown' "$dir/logs/kwin.log"
  kwin_scripting unloadScript grelin-shell-shown
  rm "$dir/shell-shown.js"
}

# KWin's major version. Debian 12's executable carries a file capability that containers refuse,
# so a plain copy of it is asked, as it is run.
kwin_major() {
  [[ -x $dir/kwin_wayland ]] || install -m 755 "$(command -v kwin_wayland)" "$dir/kwin_wayland"
  "$dir/kwin_wayland" --version 2>/dev/null | sed -n 's/^kwin \([0-9]*\).*/\1/p'
}

start_kde() {
  local width=$1 height=$2 scale=$3 monitors=$4 version
  version=$(kwin_major)
  # Pictures from outside: spectacle under KWin 5; under KWin 6 the X server it runs in, whose
  # pictures a stand-in portal and the tests take.
  if ((${version:-0} >= 6)); then
    command -v Xvfb >/dev/null && command -v xwd >/dev/null || die "missing: Xvfb, xwd (install xvfb x11-apps)"
  else
    command -v spectacle >/dev/null || die "missing: spectacle (install kde-spectacle)"
  fi
  ((${version:-0} < 6 || monitors == 1)) || die "the KDE 6 session has one monitor"
  local session=("${base[@]}" WAYLAND_DISPLAY=wayland-0 XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
    KDE_FULL_SESSION=true KDE_SESSION_VERSION="${version:-5}" QT_QPA_PLATFORM=wayland XDG_MENU_PREFIX=plasma-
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
  if [[ ${GRELIN_KDE_SHELL:-} == plasma ]]; then write_plasma_settings; fi
  chown -R "$user:" "$dir/home" "$dir/kwin_wayland"

  start_session_bus "${session[@]}"
  spawn pipewire "$dir/logs/pipewire.log" "${session[@]}" pipewire
  wait_until 20 "PipeWire's socket" test -S "$run/pipewire-0"

  # KWin 6's virtual backend wants a GPU's render node: without one it runs on its X11 backend,
  # in a window of an X server of its own that pictures are then taken from.
  # The virtual backend takes the output's logical size and its scale; its mode is their product.
  local backend=(--virtual --scale "$scale") logical_width logical_height
  logical_width=$(awk -v w="$width" -v s="$scale" 'BEGIN { printf "%d", w / s }')
  logical_height=$(awk -v h="$height" -v s="$scale" 'BEGIN { printf "%d", h / s }')
  if ((${version:-0} >= 6)); then
    [[ $scale == 1 ]] || die "the KDE 6 session has scale 1 only"
    start_kwin_x_server "$width" "$height"
    backend=(--x11-display "$(cat "$dir/x11-display")")
  fi
  # KWin 6 logs what scripts print only where its scripting category is let through.
  spawn kwin "$dir/logs/kwin.log" "${session[@]}" QT_LOGGING_RULES=kwin_scripting.debug=true \
    "$dir/kwin_wayland" "${backend[@]}" --width "$logical_width" --height "$logical_height" --output-count "$monitors" --socket wayland-0 --no-lockscreen
  wait_until 30 "KWin's bus name" bus_name_owned org.kde.KWin
  if [[ ${GRELIN_KDE_SHELL:-} == plasma ]]; then
    start_plasmashell
  else
    spawn swaybg "$dir/logs/swaybg.log" "${session[@]}" WAYLAND_DEBUG=client \
      swaybg -i "$dir/background.png" -m stretch
    wait_until 20 "the background's first frame" background_drawn "$dir/logs/swaybg.log"
  fi

  printf '%s\n' WAYLAND_DISPLAY=wayland-0 "XDG_RUNTIME_DIR=$run" \
    "DBUS_SESSION_BUS_ADDRESS=unix:path=$run/bus" XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland \
    KDE_FULL_SESSION=true "KDE_SESSION_VERSION=${version:-5}" QT_QPA_PLATFORM=wayland XDG_MENU_PREFIX=plasma- GRELIN_DESKTOP=kde \
    "HOME=$dir/home" "USER=$user" >"$dir/env"
  chown "$user:" "$dir/env"

  # The portals start on the bus's demand; under KWin 6 without OpenGL a stand-in takes the X
  # server's pictures in their place.
  if [[ -f $dir/x11-display ]]; then
    install -m 644 -o "$user" "$here/picture-portal.py" "$dir/picture-portal.py"
    spawn picture-portal "$dir/logs/picture-portal.log" "${session[@]}" DISPLAY="$(cat "$dir/x11-display")" \
      /usr/bin/python3 "$dir/picture-portal.py" x11
    wait_until 20 "the stand-in Screenshot portal" grep -qx ready "$dir/logs/picture-portal.log"
  fi
  await_portal_screenshot
  echo "KDE session ready in $dir: wayland-0 ${width}x${height}, Screenshot portal version $(screenshot_version)"
  echo "run programs with: runuser -u $user -- env \$(cat $dir/env) PROGRAM"
}

# An X server for KWin 6's X11 backend, on a display that the server itself finds free (an X
# server of another mount namespace holds its display's abstract socket, which no file here
# shows); DIR/x11-display names it.
start_kwin_x_server() {
  local width=$1 height=$2
  spawn xvfb "$dir/logs/xvfb.log" "${base[@]}" Xvfb -displayfd 1 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset
  wait_until 20 "the X server" grep -qxE '[0-9]+' "$dir/logs/xvfb.log"
  echo ":$(grep -xE '[0-9]+' "$dir/logs/xvfb.log" | head -n 1)" >"$dir/x11-display"
}
