# What the package checks share, sourced by each: a scratch folder for the run, failures counted
# rather than ending the check at the first, and the package built by cpack from a build folder.

work=$(mktemp -d "${TMPDIR:-/tmp}/package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Builds the package of that generator from the build folder into $work/out.
make_package() {
  cpack --config "$1/CPackConfig.cmake" -G "$2" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
  }
}
