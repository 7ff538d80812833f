#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quellmark needs.
# Idempotent and quiet when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libcairo2-dev libpango1.0-dev libfontconfig-dev
  libopenal-dev libcurl4-openssl-dev libzstd-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool
  emscripten chromium
  libcpp-httplib-dev libssl-dev libsqlite3-dev libpq-dev postgresql wrk curl openssl sqlite3
  clang-14 libclang-rt-14-dev
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  # Another install may hold the package lock; wait for it instead of failing.
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser build's own libraries and the browser test's driver.
bash "$(dirname "$0")/web-deps.sh"
