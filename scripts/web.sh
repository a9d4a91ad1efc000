#!/bin/sh
# The game for the browser (WebAssembly, WebGL2).
#   scripts/web.sh build              libraries from Debian's sources (once, kept under
#                                     build-web/), then the game: build-web/index.html,
#                                     and the dense level's package (index.html?assets=dense)
#   scripts/web.sh test               the page's tests in a headless Chromium
#   scripts/web.sh bench              the page's benchmarks: headless Chromium, and a windowed
#                                     one under Xvfb beside the desktop build (build/app/tumble)
#   scripts/web.sh serve [PORT] [--public]
#                                     serves build-web/ on 127.0.0.1 (every interface
#                                     with --public, for a phone on the same network)
# Installs emscripten and chromium when they are missing (as root), and puppeteer-core (npm)
# into build-web/npm. Builds with at most TQ_WEB_JOBS jobs (8).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-web"
src="$out/src"
prefix="$out/prefix"
jobs=${TQ_WEB_JOBS:-8}
[ "$(nproc)" -lt "$jobs" ] && jobs=$(nproc)
# Debian's emscripten finds its JavaScript modules (acorn) only there.
export NODE_PATH=/usr/share/nodejs

need_packages() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "web: missing packages:$missing (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
}

# Debian's own sources of the libraries, fetched once through a temporary deb-src entry
# that is removed again at once.
fetch_sources() {
  [ -f "$src/.fetched" ] && return 0
  # Once every library is in the prefix their sources are not needed again.
  deps_built && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "web: fetching the library sources needs root (a temporary deb-src entry)" >&2
    exit 1
  fi
  # The same archive and release the machine already installs its packages from.
  uri=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)
  [ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]\{1,\}\)\{0,1\}\([^[:space:]]*\).*/\2/p' /etc/apt/sources.list 2>/dev/null | head -n 1)
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  if [ -z "$uri" ] || [ -z "$suite" ]; then
    echo "web: no Debian archive configured in apt's sources to fetch the library sources from" >&2
    exit 1
  fi
  list=/etc/apt/sources.list.d/tumble-quarry-web-src.sources
  cat >"$list" <<EOF
Types: deb-src
URIs: $uri
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  drop_list() { rm -f "$list"; apt-get update -q >/dev/null 2>&1 || true; }
  trap 'drop_list' EXIT
  apt-get update -q >/dev/null
  rm -rf "$src" && mkdir -p "$src"
  (cd "$src" && apt-get source -q libsdl2 bullet sqlite3 pugixml libsdl2-mixer libsdl2-ttf freetype >/dev/null)
  drop_list
  trap - EXIT
  touch "$src/.fetched"
}

deps_built() {
  for lib in sdl2 freetype pugixml bullet sqlite sdl2-ttf sdl2-mixer; do
    [ -f "$prefix/.built-$lib" ] || return 1
  done
}

srcdir() { find "$src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | sort | head -n 1; }

# One CMake-built library into the prefix: cmake_lib NAME SOURCE_DIR [options...]
cmake_lib() {
  name=$1 dir=$2
  shift 2
  [ -f "$prefix/.built-$name" ] && return 0
  echo "web: building $name"
  emcmake cmake -S "$dir" -B "$out/deps/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$out/deps/$name.log" 2>&1 || { tail -n 30 "$out/deps/$name.log" >&2; exit 1; }
  cmake --build "$out/deps/$name" -j "$jobs" >>"$out/deps/$name.log" 2>&1 || { tail -n 30 "$out/deps/$name.log" >&2; exit 1; }
  cmake --install "$out/deps/$name" >>"$out/deps/$name.log" 2>&1
  touch "$prefix/.built-$name"
}

build_deps() {
  mkdir -p "$prefix/include" "$prefix/lib" "$out/deps"
  # Header-only libraries from the installed -dev packages (never all of /usr/include).
  ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
  ln -sfn /usr/include/stb "$prefix/include/stb"
  deps_built && return 0
  # SDL2's configure is long and serial: the libraries that do not need it build meanwhile.
  cmake_lib sdl2 "$(srcdir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF &
  sdl_pid=$!
  cmake_lib freetype "$(srcdir freetype)" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON \
    -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
  cmake_lib pugixml "$(srcdir pugixml)" -DPUGIXML_BUILD_TESTS=OFF
  build_bullet
  build_sqlite
  wait "$sdl_pid" || exit 1
  cmake_lib sdl2-ttf "$(srcdir libsdl2-ttf)" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF
  cmake_lib sdl2-mixer "$(srcdir libsdl2-mixer)" -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_OPUS=OFF \
    -DSDL2MIXER_CMD=OFF -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_MP3=OFF -DSDL2MIXER_WAVPACK=OFF
}

build_bullet() {
  [ -f "$prefix/.built-bullet" ] && return 0
  echo "web: building bullet"
  b=$(srcdir bullet)
  mkdir -p "$out/deps/bullet" "$prefix/include/bullet"
  for part in LinearMath BulletCollision BulletDynamics; do
    em++ -O2 -w -I "$b/src" -c "$b/src/bt${part}All.cpp" -o "$out/deps/bullet/$part.o"
  done
  emar rcs "$prefix/lib/libBullet.a" "$out/deps/bullet/"*.o
  (cd "$b/src" && find . -name '*.h' -print0 | xargs -0 cp --parents -t "$prefix/include/bullet")
  touch "$prefix/.built-bullet"
}

build_sqlite() {
  [ -f "$prefix/.built-sqlite" ] && return 0
  echo "web: building sqlite"
  s=$(srcdir sqlite3)
  mkdir -p "$out/deps/sqlite"
  # The amalgamation is made on the host; the library itself is compiled for the web. No
  # threads there, and no WAL (it wants shared memory): the store keeps its rollback journal.
  (cd "$out/deps/sqlite" && "$s/configure" >/dev/null && make -s sqlite3.c >/dev/null)
  emcc -O2 -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_OMIT_WAL \
    -c "$out/deps/sqlite/sqlite3.c" -o "$out/deps/sqlite/sqlite3.o"
  emar rcs "$prefix/lib/libsqlite3.a" "$out/deps/sqlite/sqlite3.o"
  cp "$out/deps/sqlite/sqlite3.h" "$prefix/include/"
  touch "$prefix/.built-sqlite"
}

build_game() {
  echo "web: building the game"
  emcmake cmake -S "$root" -B "$out/game" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DTQ_WEB_PREFIX="$prefix" \
    -DTQ_WEB_OUT="$out" -DTQ_BUILD_TESTS=OFF -DTQ_BUILD_BENCH=OFF >"$out/game.log" 2>&1 ||
    { tail -n 40 "$out/game.log" >&2; exit 1; }
  cmake --build "$out/game" -j "$jobs" || exit 1
  echo "web: page at $out/index.html"
}

# The dense level (three stages of 300 obstacles) as a second data package, dense.data with
# its loader dense.js, at /dense in the page's files; the page fetches it only when opened
# with ?assets=dense. Its writer is the game's own, built for this machine.
pack_dense() {
  host="$out/host"
  mkdir -p "$host"
  writer="$host/dense-writer"
  if [ ! -x "$writer" ] || [ -n "$(find "$root/app/DenseLevel.cpp" "$root/app/DenseLevel.h" \
      "$root/app/DenseLevelCommand.cpp" "$root/app/DenseLevelCommand.h" "$root/app/web/DenseWriter.cpp" \
      -newer "$writer")" ]; then
    c++ -std=c++20 -O1 -I"$root" "$root/app/DenseLevel.cpp" "$root/app/DenseLevelCommand.cpp" \
      "$root/app/web/DenseWriter.cpp" -o "$writer"
  fi
  rm -rf "$out/dense"
  "$writer" "$out/dense" --assets "$root/assets" >/dev/null
  python3 /usr/share/emscripten/tools/file_packager.py "$out/dense.data" \
    --preload "$out/dense@/dense" "$out/game/fonts/DejaVuSans-Bold.ttf@/dense/Fonts/DejaVuSans-Bold.ttf" \
    --js-output="$out/dense.js" >"$out/dense.log" 2>&1 || { cat "$out/dense.log" >&2; exit 1; }
  echo "web: dense level package at $out/dense.data (page: index.html?assets=dense)"
}

# The browser driver, into the build folder (never the user's or the system's npm folders).
need_puppeteer() {
  need_packages chromium
  command -v npm >/dev/null 2>&1 || need_packages nodejs npm
  [ -d "$out/npm/node_modules/puppeteer-core" ] && return 0
  mkdir -p "$out/npm"
  (cd "$out/npm" && npm install --no-audit --no-fund --no-save --prefix . "puppeteer-core@$PUPPETEER_VERSION" >/dev/null)
}
PUPPETEER_VERSION=24.43.1

cmd=${1:-}
case "$cmd" in
  build)
    "$root/scripts/setup.sh"
    need_packages emscripten dpkg-dev
    mkdir -p "$out"
    fetch_sources
    build_deps
    build_game
    pack_dense
    ;;
  test | bench)
    [ -f "$out/index.html" ] || { echo "web: no $out/index.html yet; run scripts/web.sh build" >&2; exit 1; }
    need_puppeteer
    script=$root/tests/web/browser_test.mjs
    [ "$cmd" = bench ] && script=$root/bench/web/page_bench.mjs
    shift
    TQ_WEB_NPM="$out/npm" exec node "$script" "$out" "$@"
    ;;
  serve)
    shift
    port=8013 bind=127.0.0.1
    for a in "$@"; do
      case "$a" in
        --public) bind=0.0.0.0 ;;
        *[!0-9]*) echo "web: serve [PORT] [--public]" >&2; exit 2 ;;
        *) port=$a ;;
      esac
    done
    [ -f "$out/index.html" ] || { echo "web: no $out/index.html yet; run scripts/web.sh build" >&2; exit 1; }
    echo "web: serving $out on http://$bind:$port/"
    exec python3 -m http.server --bind "$bind" --directory "$out" "$port"
    ;;
  *)
    echo "usage: scripts/web.sh build | test | bench | serve [PORT] [--public]" >&2
    exit 2
    ;;
esac
