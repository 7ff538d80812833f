#!/usr/bin/env bash
# Sets up what Debian does not ship for the browser build and its test:
#   zstd    what the browser build links: zstd, compiled with emscripten from
#           Debian's own source package. The source is fetched through apt with
#           a private list of source archives (the system's apt settings stay as
#           they are), and both it and the built library stay in a cache folder
#           outside the tree's sources (build/cache by default, QUELLMARK_CACHE).
#   driver  the browser test's driver, through npm.
#   scripts/web-deps.sh [zstd] [driver]     (default: both)
# Either is set up only when it is missing, so when both are there nothing is
# fetched.
set -euo pipefail
cd "$(dirname "$0")/.."
want_zstd=0 want_driver=0
(($#)) || set -- zstd driver
for piece in "$@"; do
  case "$piece" in
    zstd) want_zstd=1 ;;
    driver) want_driver=1 ;;
    *)
      echo "usage: scripts/web-deps.sh [zstd] [driver]" >&2
      exit 2
      ;;
  esac
done
cache="${QUELLMARK_CACHE:-$PWD/build/cache}"
out="$cache/zstd-web"
build_zstd() {

work="$cache/zstd-src"
apt_dir="$cache/apt"
mkdir -p "$work" "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/none.list"
# Source archives from the same mirrors the system installs from.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: .*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt_dir/sources/debian.sources"
else
  grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$apt_dir/sources/debian.list"
fi
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/none.list" -o "Dir::Etc::SourceParts=$apt_dir/sources"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root" -o Debug::NoLocking=1)
if ! ls "$work"/libzstd_*.dsc >/dev/null 2>&1; then
  echo "web-deps: fetching Debian's zstd source"
  apt-get -qq "${apt_opts[@]}" update
  (cd "$work" && apt-get -qq "${apt_opts[@]}" source --download-only libzstd/bookworm >/dev/null)
fi
src="$work/src"
if [ ! -d "$src/lib" ]; then
  rm -rf "$src"
  (cd "$work" && dpkg-source --no-check -x libzstd_*.dsc src >/dev/null)
fi

echo "web-deps: building zstd for the web"
objs="$work/obj"
rm -rf "$objs" && mkdir -p "$objs"
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8
(cd "$src/lib" && ls common/*.c compress/*.c decompress/*.c) |
  xargs -P "$jobs" -I{} sh -c 'emcc -O2 -DZSTD_DISABLE_ASM -DXXH_NAMESPACE=ZSTD_ \
    -c "$1/lib/$2" -o "$3/$(echo "$2" | tr / _).o"' sh "$src" {} "$objs"
mkdir -p "$out/lib" "$out/include"
rm -f "$out/lib/libzstd.a"
emar rcs "$out/lib/libzstd.a" "$objs"/*.o
cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$out/include/"
echo "web-deps: zstd for the web is in $out"
}
if ((want_zstd)) && ! { [ -f "$out/lib/libzstd.a" ] && [ -f "$out/include/zstd.h" ]; }; then
  build_zstd
fi
((want_driver)) || exit 0

# The browser test's driver (puppeteer-core, no browser download of its own)
# and the audits it runs (Lighthouse, axe-core). Installed again when the
# lock file changed since; once installed they need no network.
if [ ! -d tests/web/node_modules/puppeteer-core ] ||
  [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then
  command -v npm >/dev/null || { echo "web-deps: npm is missing; run scripts/setup.sh" >&2; exit 1; }
  echo "web-deps: installing the browser test's driver and audits"
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
