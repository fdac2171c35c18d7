# What the package checks share, sourced by each: a scratch folder for the run, failures counted
# rather than ending the check at the first, and the package built by cpack from a build folder.

work=$(mktemp -d "${TMPDIR:-/tmp}/package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Builds the package of that generator (DEB or TGZ) from the build folder into $work/out and
# prints its path.
make_package() {
  cpack --config "$1/CPackConfig.cmake" -G "$2" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
  }
  local made
  case $2 in
    DEB) made=$(echo "$work"/out/grelin_*.deb) ;;
    TGZ) made=$(echo "$work"/out/grelin-*-linux-*.tar.gz) ;;
  esac
  [[ -f $made ]] || { echo "cpack made no $2 package in $work/out" >&2; exit 1; }
  echo "$made"
}
