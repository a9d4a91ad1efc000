#!/bin/sh
# Installs what is missing, builds, and starts the game in a window.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec "$root/build/app/tumble" --assets "$root/assets" "$@"
