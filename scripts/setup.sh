#!/usr/bin/env bash
# Installs the Debian packages that a command of Quellmark's needs, and what the
# browser build and its test need on top that Debian does not ship (web-deps.sh):
#   scripts/setup.sh game   building and running the game and its service (play.sh)
#   scripts/setup.sh web    that and the browser build (web.sh)
#   scripts/setup.sh [all]  everything, the tests' tools and the browser test too (test.sh)
# Idempotent: when everything is there it installs nothing, reaches no network
# and prints one line. Runs as root as it is, as a user through sudo; a user
# without sudo is told what to run as root, and the script exits 1.
set -euo pipefail

part=${1:-all}
case "$part" in
  game | web | all) ;;
  *)
    echo "usage: scripts/setup.sh [game|web|all]" >&2
    exit 2
    ;;
esac

# Building and running the game and its score service. Configuring the release
# build also looks for GoogleTest and Google Benchmark, as it sets up the tests
# and benchmarks beside the game.
GAME_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsdl2-dev libx11-dev libcairo2-dev libpango1.0-dev libfontconfig-dev
  libopenal-dev libcurl4-openssl-dev libzstd-dev nlohmann-json3-dev librsvg2-bin
  libcpp-httplib-dev libssl-dev libsqlite3-dev libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
# The browser build, on top: its packaging step compresses every file it serves
# (brotli, gzip); web.sh also picks its port with python3.
WEB_PACKAGES=(
  emscripten brotli gzip
  python3
)
# The tests, on top: the window under Xvfb, the metainfo check, PostgreSQL and
# the load test, the replay under clang++ and the fuzzers, the browser test.
TEST_PACKAGES=(
  xvfb xauth xdotool x11-utils openbox appstream
  postgresql wrk curl openssl sqlite3 nginx-light
  clang-14 libclang-rt-14-dev
  chromium
)

PACKAGES=("${GAME_PACKAGES[@]}")
if [ "$part" != game ]; then PACKAGES+=("${WEB_PACKAGES[@]}"); fi
if [ "$part" = all ]; then PACKAGES+=("${TEST_PACKAGES[@]}"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The browser test's driver comes through npm. Node.js may come from elsewhere
# with its own npm, which Debian's npm conflicts with: Debian's pair is
# installed only when there is no npm at all.
if [ "$part" = all ] && ! command -v npm >/dev/null; then missing+=(nodejs npm); fi

SUDO=()
can_install() {
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null || return 1
  sudo -v || return 1
  SUDO=(sudo)
}

# apt-get waits for dpkg's own lock (DPkg::Lock::Timeout) but gives up at once
# on the package lists' and the download cache's locks, which another apt-get
# update or a download holds: those are tried again every 5 s, for the same
# ten minutes. apt's progress goes to the terminal as it comes.
apt_get() {
  local err status deadline=$((SECONDS + 600)) told=0
  err=$(mktemp)
  while true; do
    status=0
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$err" || status=$?
    if ((status == 0)) || ! grep -q "Could not get lock" "$err" || ((SECONDS >= deadline)); then
      cat "$err" >&2
      rm -f "$err"
      return $status
    fi
    if ((!told)); then
      grep "Could not get lock" "$err" >&2
      echo "setup: waiting for it (trying again every 5 s, for up to 10 minutes)"
      told=1
    fi
    sleep 5
  done
}

if ((${#missing[@]})); then
  if ! can_install; then
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root; as root, run:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "setup: then run this script again" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt_get update
  apt_get install -y --no-install-recommends "${missing[@]}"
fi

# What the browser build links and the browser test's driver, where asked for.
case "$part" in
  web) bash "$(dirname "$0")/web-deps.sh" zstd ;;
  all) bash "$(dirname "$0")/web-deps.sh" zstd driver ;;
esac

case "$part" in
  game) what="the ${#PACKAGES[@]} Debian packages the game and its service need" ;;
  web) what="the ${#PACKAGES[@]} Debian packages the game and the browser build need, and zstd for the web" ;;
  all) what="the ${#PACKAGES[@]} Debian packages, zstd for the web and the browser test's driver" ;;
esac
if ((${#missing[@]})); then
  echo "setup: done; $what are installed"
else
  echo "setup: nothing to install: $what are there"
fi
