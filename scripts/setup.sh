#!/usr/bin/env bash
# Installs the Debian packages Parvani needs (only the missing ones) and builds the project.
# Re-running it on a set-up machine installs nothing and rebuilds only what changed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${PARVANI_BUILD_DIR:-$here/build}"

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev fonts-dejavu-core
  libenet-dev libcpp-httplib-dev libboost1.74-dev nlohmann-json3-dev
  libsqlite3-dev libsqlitecpp-dev libpq-dev postgresql redis-server libhiredis-dev
  libspdlog-dev libfmt-dev
  libcli11-dev libtomlplusplus-dev libssl-dev libstb-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  curl xvfb time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs="${PARVANI_JOBS:-$(nproc)}"
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${PARVANI_BUILD_TYPE:-RelWithDebInfo}"
fi
cmake --build "$build_dir" -j "$jobs"
