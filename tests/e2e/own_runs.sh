#!/usr/bin/env bash
# The game keeps the record of the player's best run of each of the last 30 dates in the
# data folder: a daily clear that is a new best adds its date, the oldest date's record goes,
# daily.dat lists what is kept (and keeps the keys it does not know), and the kept run plays
# again without any service (--watch=own:DATE) to the time it was cleared in. A damaged kept
# record is told and plays nothing.
set -uo pipefail
bin=$1
out=$2
rm -rf "$out"
mkdir -p "$out/data"
export QUELLMARK_DATA_DIR="$out/data"
date=2027-01-03
runs=""
for n in $(seq 11 40); do
  d=$(date -u -d "$date - $n days" +%F)
  echo "not a record" >"$out/data/run-$d.qmr"
  runs="$runs\"$d\":50.0,"
done
oldest=$(date -u -d "$date - 40 days" +%F)
damaged=$(date -u -d "$date - 11 days" +%F)
printf '{"player":"0123456789abcdef","name":"Vessik","best":{},"runs":{%s},"later":[1,2]}' \
  "${runs%,}" >"$out/data/daily.dat"

"$bin" --headless --selftest --selftest-save --daily-date=$date >"$out/play.txt" 2>"$out/play.err"
status=$?
[ $status -eq 0 ] || { tail -3 "$out/play.txt" "$out/play.err"; echo "the daily run: exit $status"; exit 1; }
secs=$(sed -n "s/^DAILY $date '.*' done in \([0-9.]*\)s.*/\1/p" "$out/play.txt")
[ -n "$secs" ] || { tail -3 "$out/play.txt"; echo "no DAILY line"; exit 1; }
[ -s "$out/data/run-$date.qmr" ] || { ls "$out/data"; echo "no kept record of $date"; exit 1; }
[ ! -e "$out/data/run-$oldest.qmr" ] || { echo "the oldest record ($oldest) is still there"; exit 1; }
kept=$(ls "$out/data" | grep -c '^run-.*\.qmr$')
[ "$kept" = 30 ] || { ls "$out/data"; echo "$kept records kept"; exit 1; }
grep -q "\"runs\":{[^}]*\"$date\":$secs" "$out/data/daily.dat" || { cat "$out/data/daily.dat"; exit 1; }
grep -q '"later":\[1,2\]' "$out/data/daily.dat" || { cat "$out/data/daily.dat"; echo "a key was lost"; exit 1; }
if grep -q "\"$oldest\"" "$out/data/daily.dat"; then echo "daily.dat still lists $oldest"; exit 1; fi

"$bin" --headless --watch=own:$date >"$out/watch.txt" 2>"$out/watch.err"
status=$?
[ $status -eq 0 ] || { cat "$out/watch.txt" "$out/watch.err"; echo "watching: exit $status"; exit 1; }
grep -qx "WATCHED daily:$date #0 cleared at $secs" "$out/watch.txt" || { cat "$out/watch.txt"; exit 1; }

"$bin" --headless --watch=own:$damaged >"$out/damaged.txt" 2>&1
status=$?
[ $status -eq 1 ] && grep -q "^WATCH FAIL " "$out/damaged.txt" || {
  cat "$out/damaged.txt"; echo "a damaged record: exit $status"; exit 1; }
echo "own_runs ok ($date in ${secs}s)"
