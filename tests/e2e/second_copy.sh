#!/usr/bin/env bash
# Two copies of the game on one data folder: the second says the game is
# already running there and exits 1; a self-test, which writes nothing, runs.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"
rm -rf "$QUELLMARK_DATA_DIR"
"$bin" --headless --fresh --frames=100000000 >"$out/first.txt" 2>&1 &
first=$!
trap 'kill $first 2>/dev/null; wait $first 2>/dev/null' EXIT
# The first copy holds the folder once its first autosave is on disk.
for _ in $(seq 1 600); do
  [ -e "$QUELLMARK_DATA_DIR/save.dat" ] && break
  sleep 0.05
done
[ -e "$QUELLMARK_DATA_DIR/save.dat" ] || { echo "the first copy never saved"; exit 1; }
"$bin" --headless --fresh --frames=10 >/dev/null 2>"$out/second.txt"
status=$?
[ $status -eq 1 ] || { echo "second copy: exit status $status, want 1"; exit 1; }
grep -q "already running on $QUELLMARK_DATA_DIR" "$out/second.txt" ||
  { echo "second copy: no message"; cat "$out/second.txt"; exit 1; }
"$bin" --headless --selftest --frames=10 >/dev/null 2>"$out/selftest.txt"
status=$?
[ $status -eq 0 ] || { echo "self-test beside a running game: exit status $status"; exit 1; }
kill -0 $first 2>/dev/null || { echo "the first copy did not keep running"; exit 1; }
echo "second_copy ok"
