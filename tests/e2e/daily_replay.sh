#!/usr/bin/env bash
# The self-test plays a daily run headless, replays its own record and says so;
# no file is written.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"
rm -rf "$QUELLMARK_DATA_DIR"
"$bin" --headless --selftest --daily --daily-date=2025-01-05 >"$out/log.txt" 2>"$out/err.txt"
status=$?
tail -2 "$out/log.txt"
[ $status -eq 0 ] || { echo "exit status $status"; exit 1; }
day=$(grep '^DAILY 2025-01-05 ' "$out/log.txt" | sed 's/.* done in \([0-9.]*\)s .*/\1/')
[ -n "$day" ] || { echo "no DAILY line"; exit 1; }
grep -qx "REPLAY OK $day" "$out/log.txt" || { echo "want REPLAY OK $day"; exit 1; }
[ ! -e "$QUELLMARK_DATA_DIR/save.dat" ] || { echo "a self-test wrote a save"; exit 1; }
echo "daily_replay ok"
