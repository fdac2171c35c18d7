#!/usr/bin/env bash
# Builds the Linux release archive from a build folder, checks that it holds the program, its
# settings and its README in one folder, and unpacks it into OUT_DIR for the tests that run it.
# Given a Debian suite whose root tests/roots/root.sh has built, it also checks that every
# shared library the program needs comes, in that release, from a package that each of Debian's
# stock desktop tasks installs (tests/package/stock-desktops), so that the program runs on
# whatever desktop it is copied to, with nothing installed.
# Usage: check-archive.sh BUILD_DIR SOURCE_DIR OUT_DIR [SUITE]
set -euo pipefail

build=$1
source=$2
out=$3
suite=${4:-}

source "$(dirname "$0")/package-check.sh"
archive=$(make_package "$build" TGZ)
folder=$(basename "$archive" .tar.gz)

expected="$folder/Grelin.ini
$folder/README
$folder/grelin"
actual=$(tar -tzf "$archive" | grep -v '/$' | sort)
[[ $actual == "$expected" ]] || fail "archive holds
$actual
instead of
$expected"

rm -rf "$out"
mkdir -p "$out"
tar -xzf "$archive" -C "$out"
program=$out/$folder/grelin
[[ -x $program ]] || fail "the program is not executable"
# The program is for the machine that the archive's name says.
case $folder in
  *-linux-x86_64) machine="Advanced Micro Devices X86-64" ;;
  *-linux-arm64) machine=AArch64 ;;
  *) machine="a machine that this check does not know" ;;
esac
built_for=$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')
[[ $built_for == "$machine" ]] || fail "$folder holds a program for $built_for"
cmp -s "$out/$folder/Grelin.ini" "$source/resources/Grelin.ini" || fail "the settings file is not the sample"

if [[ -n $suite ]]; then
  root=$(bash "$source/tests/roots/root.sh" path "$suite")
  [[ -f $root/.complete ]] || { echo "no $suite root: build it first" >&2; exit 1; }
  needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
  [[ -n $needed ]] || fail "the program names no shared library"
  for soname in $needed; do
    owner=$({ dpkg-query --admindir="$root/var/lib/dpkg" -S "*/$soname" 2>/dev/null || true; } | head -1 | cut -d: -f1)
    [[ -n $owner ]] || { fail "$soname is in no package of the $suite root"; continue; }
    lacking=()
    for list in "$source"/tests/package/stock-desktops/*.txt; do
      grep -qx -- "$owner" "$list" || lacking+=("$(basename "$list" .txt)")
    done
    ((${#lacking[@]} == 0)) || fail "$soname comes from $owner, which these stock desktops lack: ${lacking[*]}"
    echo "$soname: $owner, on every stock desktop"
  done
fi

if ((failures)); then exit 1; fi
echo "the release archive is complete: $program"
