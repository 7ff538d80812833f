#!/usr/bin/env bash
# The game plays itself through all eight jobs, headless, and says so.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"
rm -rf "$QUELLMARK_DATA_DIR"
"$bin" --headless --selftest >"$out/log.txt" 2>"$out/err.txt"
status=$?
tail -3 "$out/log.txt"
[ $status -eq 0 ] || { echo "exit status $status"; exit 1; }
[ "$(grep -c '^JOB ' "$out/log.txt")" -eq 8 ] || { echo "want 8 JOB lines"; exit 1; }
grep -q '^  \[[0-9]*s\] found ' "$out/log.txt" || { echo "no found lines"; exit 1; }
grep -q '^SELFTEST OK: all 8 jobs cleared in [0-9]*s of game time$' "$out/log.txt" || exit 1
# No save is read or written in a self-test.
[ ! -e "$QUELLMARK_DATA_DIR/save.dat" ] || { echo "a self-test wrote a save"; exit 1; }
echo "selftest ok"
