#!/usr/bin/env bash
# cmake --install lays out the binary, font, desktop file, icon and metainfo, and the
# installed game finds its font and runs.
set -euo pipefail
bin=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"
cmake --install "$(dirname "$bin")" --prefix "$out/prefix" >/dev/null
for f in bin/quellmark bin/quellmark-server share/quellmark/fonts/Humor-Sans.ttf share/quellmark/fonts/OFL.txt \
         share/applications/quellmark.desktop share/icons/hicolor/scalable/apps/quellmark.svg \
         share/metainfo/example.quellmark.quellmark.metainfo.xml; do
  [ -e "$out/prefix/$f" ] || { echo "missing $f"; exit 1; }
done
"$out/prefix/bin/quellmark" --headless --shot="$out/x.png" 2>"$out/err.txt" >/dev/null
if grep -q "font" "$out/err.txt"; then cat "$out/err.txt"; exit 1; fi
[ -s "$out/x.png" ]
echo "install ok"
