#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what a user's system gets from it:
# the files and links in their places, the settings as a configuration file, and a dependency
# on the package of every shared library the program loads.
# Usage: check-deb.sh BUILD_DIR SOURCE_DIR (a build for this machine or a cross build)
set -euo pipefail

build=$1
source=$2

source "$(dirname "$0")/package-check.sh"
deb=$(make_package "$build" DEB)
# Where multiarch keeps the libraries of the package's architecture.
multiarch=$(dpkg-architecture -a "$(dpkg-deb -f "$deb" Architecture)" -qDEB_HOST_MULTIARCH 2>/dev/null)

# The files and links, as "path" or "path -> target".
expected="./etc/grelin/Grelin.ini
./usr/bin/grelin -> ../lib/grelin/grelin
./usr/lib/grelin/Grelin.ini -> /etc/grelin/Grelin.ini
./usr/lib/grelin/grelin
./usr/share/applications/grelin.desktop"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sort)
[[ $actual == "$expected" ]] || fail "package holds
$actual
instead of
$expected"

dpkg-deb -e "$deb" "$work/control"
[[ $(cat "$work/control/conffiles") == /etc/grelin/Grelin.ini ]] || fail "conffiles: $(cat "$work/control/conffiles")"

dpkg-deb -x "$deb" "$work/root"
cmp -s "$work/root/etc/grelin/Grelin.ini" "$source/resources/Grelin.ini" || fail "the settings file is not the sample"
[[ -x $work/root/usr/lib/grelin/grelin ]] || fail "the program is not executable"

# Each library the program needs must come from a package that the package depends on.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
depends_names=" $(echo "$depends" | tr ',|' '\n\n' | awk '{ print $1 }' | tr '\n' ' ')"
needed=$(objdump -p "$work/root/usr/lib/grelin/grelin" | awk '$1 == "NEEDED" { print $2 }')
[[ -n $needed ]] || fail "the program names no shared library"
for soname in $needed; do
  # dpkg may know the library under /lib or /usr/lib (/lib is /usr/lib).
  owner=$({ dpkg -S "*/$multiarch/$soname" 2>/dev/null || true; } | head -1 | cut -d: -f1)
  [[ -n $owner ]] || { fail "$soname is not on this system"; continue; }
  [[ $depends_names == *" $owner "* ]] || fail "$soname comes from $owner, which Depends does not name"
done

if ((failures)); then exit 1; fi
echo "the Debian package is complete"
