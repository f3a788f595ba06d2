#!/usr/bin/env bash
# Sets everything up (packages, build) and starts the game.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
build_dir="${PARVANI_BUILD_DIR:-$here/build}"
exec "$build_dir/parvani" "$@"
