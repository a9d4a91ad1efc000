#!/bin/sh
# Installs every package the game, its tests and benchmarks need (Debian, as root).
set -eu
PACKAGES="cmake ninja-build g++ pkg-config python3 sqlite3
  libsdl2-dev libepoxy-dev libbullet-dev libsdl2-mixer-dev libsdl2-ttf-dev fonts-dejavu-core
  libstb-dev libsqlite3-dev libpugixml-dev nlohmann-json3-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth xdotool libgl1-mesa-dri
  clang libclang-rt-14-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages:$missing (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
fi
