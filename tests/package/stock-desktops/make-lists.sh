#!/usr/bin/env bash
# Writes, beside this script, the packages that each of Debian 13 ("trixie")'s desktop tasks
# leaves on a newly installed system, one list a desktop (gnome.txt, kde.txt, ...): one package
# name a line, sorted. As the Debian installer does, the base system holds the packages of
# Priority required and important without their Recommends, and the desktop's task is then
# installed with task-desktop and the Recommends of both. "standard system utilities" is left out.
# The base is a trixie root that mmdebstrap builds from its default mirror for the suite; each
# task's install is only simulated, by the root's own apt, and the root is removed at the end.
# Run it as root: bash tests/package/stock-desktops/make-lists.sh
set -euo pipefail

here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
desktops=(gnome kde xfce cinnamon mate lxqt lxde)

command -v mmdebstrap >/dev/null || {
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends mmdebstrap
}

work=$(mktemp -d "${TMPDIR:-/var/tmp}/make-lists.XXXXXX")
# --one-file-system: should mmdebstrap be stopped with the host's /proc or /dev mounted inside.
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root
# The package lists are kept in the root for the simulations.
mmdebstrap --variant=important --skip=cleanup/apt/lists trixie "$root" >"$work/mmdebstrap.log" 2>&1 || {
  tail -n 20 "$work/mmdebstrap.log" >&2
  echo "make-lists.sh: mmdebstrap failed" >&2
  exit 1
}
native=$(chroot "$root" dpkg --print-architecture)

# Reads "NAME ARCH" lines; prints NAME, or NAME:ARCH for a foreign architecture.
qualify() { awk -v native="$native" '{ print ($2 == native || $2 == "all") ? $1 : $1 ":" $2 }'; }

for desktop in "${desktops[@]}"; do
  task=task-$desktop-desktop
  timeout 600 chroot "$root" apt-get -s -o APT::Install-Recommends=true install "$task" task-desktop \
    >"$work/$desktop.sim" 2>&1 || {
    tail -n 20 "$work/$desktop.sim" >&2
    echo "make-lists.sh: the simulated install of $task failed" >&2
    exit 1
  }
  {
    echo "# $task on Debian 13 (trixie), made by make-lists.sh on $(date -u +%Y-%m-%d)"
    {
      # shellcheck disable=SC2016 # dpkg-query's fields, not the shell's
      chroot "$root" dpkg-query -W -f '${Package} ${Architecture}\n'
      # "Inst NAME [OLD] (VERSION RELEASE... [ARCH])", and at times a list of packages after it
      awk '$1 == "Inst" {
        if (!match($0, /\[[^]]*\]\)/)) { print "make-lists.sh: unread: " $0 >"/dev/stderr"; exit 1 }
        print $2, substr($0, RSTART + 1, RLENGTH - 3)
      }' "$work/$desktop.sim"
    } | qualify | LC_ALL=C sort -u
  } >"$work/$desktop.txt"
  mv "$work/$desktop.txt" "$here/$desktop.txt"
  echo "$desktop.txt: $(($(wc -l <"$here/$desktop.txt") - 1)) packages"
done
