#!/usr/bin/env bash
# Sets everything up (packages, build) and runs every test through CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
build_dir="${PARVANI_BUILD_DIR:-$here/build}"
jobs="${PARVANI_JOBS:-$(nproc)}"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# A test that fails is run once more before the run fails: the network tests run on wall time,
# and a loaded machine can starve one of them. A fault that shows every time still fails.
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 900 --repeat until-pass:2
