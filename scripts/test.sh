#!/usr/bin/env bash
# Sets everything up (packages, build) and runs every test through CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
build_dir="${PARVANI_BUILD_DIR:-$here/build}"
jobs="${PARVANI_JOBS:-$(nproc)}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# Every test runs once: one that fails fails the run.
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 900
