#!/usr/bin/env bash
# Debian roots of newer releases, for running the Wayland desktop tests on the desktops that
# those releases carry (Debian 13 "trixie", and "sid", which changes from day to day). The
# program and the tests are built once, on this machine, and run inside the root unchanged.
# Run it as root.
#
#   tests/roots/root.sh path SUITE          prints the root's folder (built or not)
#   tests/roots/root.sh build SUITE         builds the root unless one of the same packages is there
#   tests/roots/root.sh run SUITE CMD...    runs CMD inside it, this project at the same path
#   tests/roots/root.sh test SUITE [PROGRAM [TESTS]]
#                                           builds the root if need be and runs the Wayland tests
#                                           of the newer desktops in it (build/default first), or
#                                           those that the gtest filter TESTS names, on PROGRAM
#                                           where given (an unpacked release archive's)
#
# A root is built with mmdebstrap from Debian's registry (mmdebstrap's own mirror for the suite)
# for amd64 and arm64, with the packages that packages.txt beside this script lists, and kept
# under ${GRELIN_ROOTS:-/var/tmp/grelin-roots}, named for its suite and a hash of that list and
# this recipe, so that a changed list builds a new one.
# run mounts /proc, /sys, /dev and a new /dev/shm inside a mount namespace of its own, so that
# nothing stays mounted once CMD ends.
set -euo pipefail

here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
project=$(readlink -f "$here/../..")
recipe=2

die() { echo "root.sh: $*" >&2; exit 1; }
usage() { sed -n '7,14p' "$0" | sed 's/^# *//' >&2; exit 2; }

# The tests whose desktops the newer releases change: their own, and GNOME's and KDE's.
newer_tests=NewerDesktops.*:KdeDesktop.ALaterWindowEndsUpUnderTheFrozenDesktop:KdeDesktop.TheKeyboardIsTakenBackOnlyWhileTheScreenIsNotLocked:GnomeDesktop.ShowWithOnePointerFromTheFirstPictureToAltF4
newer_tests+=:GnomeDesktop.ALaterWindowEndsUpUnderTheFrozenDesktop:GnomeDesktop.ScreenshotsRefusedOrUnansweredTheBoxSaysSo

root_path() {
  local suite=$1 key
  key=$( (echo "$recipe $suite"; grep -v '^#' "$here/packages.txt") | sha256sum | cut -c1-12)
  echo "${GRELIN_ROOTS:-/var/tmp/grelin-roots}/$suite-$key"
}

build() {
  local suite=$1 dir
  dir=$(root_path "$suite")
  [[ -f $dir/.complete ]] && return 0
  command -v mmdebstrap >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap; }
  rm -rf "$dir" "$dir.part"
  mkdir -p "$(dirname "$dir")"
  local packages
  packages=$(grep -v '^#' "$here/packages.txt" | xargs | tr ' ' ',')
  # sid's Release file on the registry may be past its Valid-Until date; the signatures are
  # still checked.
  echo "root.sh: building the $suite root in $dir" >&2
  mmdebstrap --variant=apt --architectures=amd64,arm64 --aptopt='Acquire::Check-Valid-Until "false"' --include="$packages" \
    "$suite" "$dir.part" >"$dir.log" 2>&1 || { tail -n 20 "$dir.log" >&2; die "mmdebstrap failed"; }
  # labwc ends at start unless the X11 sockets' folder is root's.
  install -d -m 1777 "$dir.part/tmp/.X11-unix"
  mv "$dir.part" "$dir"
  touch "$dir/.complete"
}

run() {
  local suite=$1 dir
  shift
  dir=$(root_path "$suite")
  [[ -f $dir/.complete ]] || die "no $suite root: build it first"
  mkdir -p "$dir$project"
  # shellcheck disable=SC2016
  exec unshare --mount --propagation private -- bash -c '
    set -e
    root=$1 project=$2
    shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
    mount --bind "$project" "$root$project"
    cd "$project"
    exec chroot "$root" env -C "$project" "$@"' bash "$dir" "$project" "$@"
}

(($# >= 2)) || usage
case $1 in
  path) root_path "$2" ;;
  build) build "$2" ;;
  run) (($# >= 3)) || usage; run "${@:2}" ;;
  test)
    tests=$project/build/default/tests/wayland_desktop_tests
    [[ -x $tests ]] || die "no $tests: build the default preset first"
    build "$2"
    run "$2" env GRELIN_PROGRAM="${3:-}" "$tests" --gtest_filter="${4:-$newer_tests}" ;;
  *) usage ;;
esac
