#!/usr/bin/env bash
# Screenshots of every screen as a real window shows them (not the offscreen canvas), under a
# virtual X display: each window size gets a folder of PNG files read back from the window.
#
#   bash scripts/window-shots.sh OUT_DIR [WIDTHxHEIGHT ...]     (default sizes 540x960 600x1000)
#
# Needs xvfb-run (Debian package xvfb, which scripts/setup.sh installs); the tests do not.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:?usage: window-shots.sh OUT_DIR [WIDTHxHEIGHT ...]}"
shift
sizes=("$@")
((${#sizes[@]})) || sizes=(540x960 600x1000)
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }
program="${PARVANI_BUILD_DIR:-$here/build}/parvani"
for size in "${sizes[@]}"; do
  dir="$out/$size"
  mkdir -p "$dir"
  home="$(mktemp -d)"
  # A fresh home: a new guest and the built-in services of the client, no sound device.
  (cd "$dir" && HOME="$home" XDG_DATA_HOME= SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-screen 0 1280x1280x24" "$program" --script "$here/scripts/window-tour.txt" --window --window-size "$size")
  rm -rf "$home"
  echo "$dir"
done
