#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quellmark
# needs, then what the browser build needs on top (web-deps.sh). Idempotent:
# when everything is there it installs nothing and prints one line. Runs as
# root as it is, as a user through sudo; a user without sudo is told what to
# run as root, and the script exits 1.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsdl2-dev libx11-dev libcairo2-dev libpango1.0-dev libfontconfig-dev
  libopenal-dev libcurl4-openssl-dev libzstd-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils openbox appstream librsvg2-bin brotli gzip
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
# Node.js may come from elsewhere with its own npm, which Debian's npm conflicts
# with: Debian's pair is installed only when there is no npm at all.
if ! command -v npm >/dev/null; then missing+=(nodejs npm); fi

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

# The browser build's own libraries and the browser test's driver.
bash "$(dirname "$0")/web-deps.sh"

if ((${#missing[@]})); then
  echo "setup: done; the ${#PACKAGES[@]} Debian packages are installed"
else
  echo "setup: nothing to install: the ${#PACKAGES[@]} Debian packages, zstd for the web and the browser test's driver are there"
fi
