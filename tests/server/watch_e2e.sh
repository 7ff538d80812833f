#!/usr/bin/env bash
# The run the game's daily self-test posts is watched in the game (--watch=) from the real
# service on loopback, once the service's clock says its day is over everywhere: the watched
# run clears at the time it was posted with, and the daily file (bests, kept posts) is as it
# was: nothing watched is taken for the player's own run.
# While the day is on, the game is told so and watches nothing.
set -euo pipefail
server=$1
game=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"

source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/scores.sqlite"
api="http://127.0.0.1:$svc_port"

post_selftest_daily "$out" "$api"

# While the day is on the run is not shown.
status=0
"$game" --headless --watch="daily:$date:1" --api="$api" >"$out/early.txt" 2>&1 || status=$?
[ "$status" = 1 ] || { cat "$out/early.txt"; echo "watching while the day is on exited $status"; exit 1; }
grep -q '^WATCH FAIL 403 ' "$out/early.txt" || { cat "$out/early.txt"; exit 1; }

stop_services
over=$(date -u -d "$date + 1 day" +%F)T12:00:01Z
QUELLMARK_SERVER_CLOCK=$over start_service "$out/server2.log" --db "$out/scores.sqlite"
api="http://127.0.0.1:$svc_port"
cp "$out/data/daily.dat" "$out/daily.before"
"$game" --headless --watch="daily:$date:1" --api="$api" >"$out/watch.txt" 2>"$out/watch.err" || {
  cat "$out/watch.txt" "$out/watch.err"; echo "watching failed"; exit 1; }
grep -q "^WATCH daily:$date #1 " "$out/watch.txt" || { cat "$out/watch.txt"; exit 1; }
grep -qx "WATCHED daily:$date #1 cleared at $secs" "$out/watch.txt" || {
  cat "$out/watch.txt"; echo "the watched run did not clear at the posted ${secs}s"; exit 1; }
cmp "$out/daily.before" "$out/data/daily.dat" || { echo "watching changed daily.dat"; exit 1; }

# A screenshot of the watch view waits for the record, then pictures the run from its middle.
"$game" --headless --shot="$out/watch.png" --shot-event=watch --watch="daily:$date:1" --api="$api" \
  >"$out/shot.txt" 2>&1 || { cat "$out/shot.txt"; echo "the watch view's screenshot failed"; exit 1; }
grep -q "^saved $out/watch.png" "$out/shot.txt" && [ -s "$out/watch.png" ] || { cat "$out/shot.txt"; exit 1; }

# A rank nobody holds is no run.
status=0
"$game" --headless --watch="daily:$date:7" --api="$api" >"$out/none.txt" 2>&1 || status=$?
[ "$status" = 1 ] && grep -q '^WATCH FAIL 404 ' "$out/none.txt" || {
  cat "$out/none.txt"; echo "a missing run: exit $status"; exit 1; }
echo "watch e2e ok ($date in ${secs}s)"
