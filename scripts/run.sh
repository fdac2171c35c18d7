#!/usr/bin/env bash
# Builds the program and runs it on the current desktop, Wayland or X11. Without one it plays
# the show on a virtual screen instead and records it as pictures.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh run
# The program alone: its tests' and benchmarks' dependencies are the test command's to install.
cmake --preset program
cmake --build --preset program

# A Wayland session, or an X display that answers: the program picks its desktop itself.
if [[ -n "${WAYLAND_DISPLAY:-}" ]] || { [[ -n "${DISPLAY:-}" ]] && xset q >/dev/null 2>&1; }; then
  exec build/program/grelin
fi
echo "No display to run on: playing the show on a virtual screen and recording it." >&2
bash scripts/record-show.sh build/program/grelin "$PWD/build/show"
