#!/usr/bin/env bash
# Installs what building, running and testing need on Debian, as root; skips what is there.
# Usage: scripts/install.sh [run|test]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libx11-dev libxext-dev libxrandr-dev
  libpango1.0-dev libcairo2-dev libasound2-dev fonts-ipafont-gothic
  libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols libpng-dev libpulse-dev
)
case "${1:-test}" in
  run) packages+=(xvfb openbox x11-apps x11-xserver-utils xdotool imagemagick ffmpeg) ;;
  # Faces for the scripts the text tests draw: Latin, Greek, Cyrillic, Arabic and Hebrew
  # (DejaVu), Korean, Devanagari, Thai and colour emoji; the X11 window managers and the Wayland
  # desktops the program is tested under.
  test) packages+=(xvfb openbox libxfixes-dev libxtst-dev libgtest-dev libbenchmark-dev locales clang libclang-rt-14-dev
                   fonts-dejavu-core fonts-nanum fonts-lohit-deva fonts-tlwg-garuda-ttf fonts-noto-color-emoji
                   xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
                   xfwm4 tint2 kwin-x11 mutter i3-wm awesome icewm fluxbox twm herbstluftwm spectrwm bspwm sxhkd lxqt-panel cinnamon
                   sway swaybg grim foot nlohmann-json3-dev pipewire dbus-daemon libglib2.0-bin python3-gi
                   pipewire-bin pipewire-pulse pipewire-alsa wireplumber
                   xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk gnome-shell xdg-desktop-portal-gnome
                   kwin-wayland plasma-workspace xdg-desktop-portal-kde qtwayland5 kde-spectacle libkf5screen-bin
                   plasma-desktop qml-module-qt-labs-platform qml-module-org-kde-kitemmodels gir1.2-gtk-3.0 weston phoc
                   g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine
                   dpkg-dev file g++-aarch64-linux-gnu qemu-user-static arch-test mmdebstrap)
        # The arm64 build's libraries, installed beside the machine's own, and PipeWire's ALSA
        # plugin, through which the arm64 program plays on a PipeWire desktop.
        arm64=(libx11-dev libxext-dev libxrandr-dev libpango1.0-dev libcairo2-dev libasound2-dev
               libwayland-dev libpng-dev libpulse-dev libgtest-dev pipewire-alsa)
        packages+=("${arm64[@]/%/:arm64}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]}" == *:arm64* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build is tested under Wine in a Japanese locale too.
if [[ ${1:-test} == test ]] && ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
