#!/usr/bin/env bash
# Builds and runs every test: the optimised build, then the sanitizer build (address and
# undefined behaviour). The desktop tests start their own Xvfb and openbox.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh test
for preset in default sanitize; do
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset" -j2
done
