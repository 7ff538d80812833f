#!/usr/bin/env bash
# Every job's mountain can be staged headless and written as a 720 x 1280 PNG.
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"

png_size() {  # prints "W H" from the PNG header
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  echo "$w $h"
}

for n in 0 1 2 3 4 5 6 7; do
  rm -f "$out/job$n.png"
  line=$("$bin" --headless --shot="$out/job$n.png" --shot-job=$n)
  [ "$line" = "saved $out/job$n.png" ] || { echo "job $n printed: $line"; exit 1; }
  [ "$(png_size "$out/job$n.png")" = "720 1280" ] || { echo "job $n: wrong size"; exit 1; }
done

# A picture that cannot be written is a failure, not a success.
if "$bin" --headless --shot="$out/no/such/dir/x.png" 2>"$out/err.txt"; then
  echo "unwritable screenshot reported success"; exit 1
fi
grep -q "screenshot failed" "$out/err.txt"
echo "shot_jobs ok"
