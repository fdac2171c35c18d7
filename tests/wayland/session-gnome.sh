# shellcheck shell=bash
# The GNOME part of session.sh, which sources it.
#
# gnome: GNOME Shell as a headless display server with one virtual monitor at SCALE (a scale
# other than 1 with the monitor's framebuffer scaled, as GNOME's fractional scales are, and
# one that GNOME offers for that size: 1.25 for 960x720), or MONITORS of them side by side at
# scale 1, named Meta-0, Meta-1... from the left, the first primary, its
# overview closed, no animations, banners or screen lock, the top bar without its clock (which
# would change the desktop's picture from one minute to the next), and the Shell's unsafe mode
# on, so that a test may ask it for pictures, windows and input (DIR/env also holds
# GRELIN_DESKTOP=gnome). The Shell asks logind for its session: a stand-in answers on a system
# bus of the session's own. The Screenshot portal asks the user, through the Shell, the first
# time a program wants a picture, as on a new GNOME desktop. The packages are gnome-shell
# xdg-desktop-portal xdg-desktop-portal-gnome dbus-daemon libglib2.0-bin python3-gi.

start_gnome() {
  local width=$1 height=$2 scale=$3 monitors=$4 n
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
  local version
  version=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
  cat >"$extensions/metadata.json" <<EOF
{"uuid": "$extension", "name": "Test access", "description": "Unsafe mode, and no clock", "shell-version": ["$version"]}
EOF
  # GNOME 45 and later load extensions as ES modules only.
  if ((version >= 45)); then
    cat >"$extensions/extension.js" <<'EOF'
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// GNOME 51 opens the overview again a while after start-up, over the windows under test: from
// then on it is closed as it opens. The Shell's own start passes through the overview, and waits
// for it.
export default class TestAccess extends Extension {
    enable() {
        global.context.unsafe_mode = true;
        Main.panel.statusArea.dateMenu.container.hide();
        const keepClosed = () => {
            this._overview = Main.overview.connect('shown', () => Main.overview.hide());
        };
        if (Main.layoutManager._startingUp) {
            this._started = Main.layoutManager.connect('startup-complete', keepClosed);
        } else {
            keepClosed();
        }
    }

    disable() {
        if (this._started) Main.layoutManager.disconnect(this._started);
        if (this._overview) Main.overview.disconnect(this._overview);
    }
}
EOF
  else
    cat >"$extensions/extension.js" <<'EOF'
const Main = imports.ui.main;
function init() {}
function enable() {
    global.context.unsafe_mode = true;
    Main.panel.statusArea.dateMenu.container.hide();
}
function disable() {}
EOF
  fi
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
    org.gnome.desktop.peripherals.mouse accel-profile "'flat'"
    org.gnome.shell welcome-dialog-last-shown-version "'999'"
    org.gnome.shell enabled-extensions "['$extension']"
  ) n
  [[ $scale == 1 ]] || settings+=(org.gnome.mutter experimental-features "['scale-monitor-framebuffer']")
  for ((n = 0; n < ${#settings[@]}; n += 3)); do
    as_user "${session[@]}" gsettings set "${settings[@]:n:3}" || fail "gsettings set ${settings[*]:n:3} failed"
  done

  spawn gnome-shell "$dir/logs/gnome-shell.log" "${session[@]}" \
    gnome-shell --headless --wayland --no-x11 --wayland-display wayland-0 "${virtual_monitors[@]}"
  wait_until 30 "the Shell's start" shell_eval_is 'Main.layoutManager._startingUp' false
  # It opens the overview at login; a window mapped then would stay in it.
  shell_eval 'Main.overview.hide()' >/dev/null
  wait_until 20 "the overview to close" shell_eval_is 'Main.overview.visible || Main.overview.animationInProgress' false
  if [[ $scale != 1 ]]; then
    cp "$here/gnome-control.py" "$dir/gnome-control.py"
    chown "$user:" "$dir/gnome-control.py"
    local answer
    answer=$(printf 'scale %s\nquit\n' "$scale" | as_user "${session[@]}" python3 "$dir/gnome-control.py" "$width" "$height" | tail -n 1)
    [[ $answer == ok ]] || fail "GNOME refused scale $scale for ${width}x${height}: $answer"
    wait_until 20 "the monitor's scale $scale" shell_eval_is 'global.display.get_monitor_scale(0)' "$scale"
  fi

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

