#!/usr/bin/env bash
# The game's daily self-test posts its run to the real service on loopback;
# the run is not shown while its day is on, and is shown, as the game posted
# it, once the service's clock (QUELLMARK_SERVER_CLOCK) says the day is over
# everywhere; a service started past --keep-runs-days (from the environment)
# has dropped it.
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
run="game=quellmark&board=daily:$date&rank=1"

get_run() {  # prints the status, keeps the reply
  curl -sS -o "$out/run.json" -w '%{http_code}' "http://127.0.0.1:$svc_port/api/run?$run"
}
code=$(get_run)
[ "$code" = 403 ] || { echo "while the day is on: $code $(cat "$out/run.json")"; exit 1; }
grep -qF '{"error":"the day is still on"}' "$out/run.json" || { cat "$out/run.json"; exit 1; }

# The board stops taking posts at 12:00 UTC the next day; a second later the run is shown.
stop_services
over=$(date -u -d "$date + 1 day" +%F)T12:00:01Z
QUELLMARK_SERVER_CLOCK=$over start_service "$out/server2.log" --db "$out/scores.sqlite"
grep -qF "the clock starts at $over" "$out/server2.log" || { cat "$out/server2.log"; exit 1; }
code=$(get_run)
[ "$code" = 200 ] || { echo "after the day: $code $(cat "$out/run.json")"; exit 1; }
grep -qF "\"score\":$secs," "$out/run.json" || { cat "$out/run.json"; echo "not the posted time"; exit 1; }
grep -q '"replay":"KLUv[A-Za-z0-9+/=]*"' "$out/run.json" || { cat "$out/run.json"; echo "no record"; exit 1; }
bytes=$(sed -n 's/.*"replay":"\([^"]*\)".*/\1/p' "$out/run.json" | base64 -d | wc -c)

# Started 31 days after the date with runs kept 30 days, the service drops it.
stop_services
QUELLMARK_SERVER_CLOCK=$(date -u -d "$date + 31 days" +%F)T00:00:00Z QUELLMARK_SERVER_KEEP_RUNS_DAYS=30 \
  start_service "$out/server3.log" --db "$out/scores.sqlite"
grep -q "dropped 1 kept run of days before" "$out/server3.log" || { cat "$out/server3.log"; exit 1; }
code=$(get_run)
[ "$code" = 404 ] || { echo "past the kept days: $code $(cat "$out/run.json")"; exit 1; }
echo "kept runs e2e ok ($date in ${secs}s, its record $bytes bytes)"
