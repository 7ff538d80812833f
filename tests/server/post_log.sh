#!/bin/bash
# On SQLite a post is answered once it is in the post log beside the
# database: a service killed outright (SIGKILL) right after its answers loses
# none of them, and the next start folds them into the scores; a service
# that stops leaves every post folded in and the log empty.
set -euo pipefail
server=$1
out=$3
rm -rf "$out"
mkdir -p "$out"
. "$(dirname "$0")/lib/service.sh"

db="$out/scores.sqlite"
args=(--db "$db" --quiet --rate-address 0 --rate-player 0 --per-address 0 --metrics-listen off)
start_service "$out/server.log" "${args[@]}"
api="http://127.0.0.1:$svc_port"
posts=300
seq "$posts" | xargs -P 12 -I{} sh -c 'printf "%016x" {} | xargs -I@ curl -fsS -o /dev/null \
  -H "Content-Type: application/json" \
  -d "{\"game\":\"quellmark\",\"board\":\"globe\",\"player\":\"@\",\"name\":\"Kyle\",\"score\":6{}.5,\"version\":\"dev\",\"meta\":\"\"}" \
  '"$api"'/api/scores'
kill -9 "$svc_pid"
wait "$svc_pid" 2>/dev/null || true
svc_pids=()
echo "at the kill: $(sqlite3 "$db-posts" 'SELECT COUNT(*) FROM posts') posts in the log," \
  "$(sqlite3 "$db" 'SELECT COUNT(*) FROM scores') in the scores"

start_service "$out/again.log" "${args[@]}"
api="http://127.0.0.1:$svc_port"
total=$(curl -fsS "$api/api/scores?game=quellmark&board=globe" | sed -n 's/.*"total":\([0-9]*\).*/\1/p')
[ "$total" = "$posts" ] || { echo "the board holds $total of $posts answered posts"; exit 1; }
kept=$(sqlite3 "$db" 'SELECT COUNT(*) FROM scores')
[ "$kept" = "$posts" ] || { echo "the scores hold $kept of $posts answered posts"; exit 1; }
fastest=$(sqlite3 "$db" "SELECT score FROM scores WHERE player = '0000000000000001'")
[ "$fastest" = 615 ] || { echo "player 1's time is $fastest tenths, not 615"; exit 1; }

# Posted, then stopped as a unit stops it: nothing is left in the log.
curl -fsS -o /dev/null -H 'Content-Type: application/json' \
  -d '{"game":"quellmark","board":"globe","player":"00000000000fffff","name":"Kyle","score":99.5,"version":"dev","meta":""}' \
  "$api/api/scores"
kill "$svc_pid"
wait "$svc_pid" 2>/dev/null || true
svc_pids=()
left=$(sqlite3 "$db-posts" 'SELECT COUNT(*) FROM posts')
[ "$left" = 0 ] || { echo "$left posts were left in the log"; exit 1; }
kept=$(sqlite3 "$db" 'SELECT COUNT(*) FROM scores')
[ "$kept" = $((posts + 1)) ] || { echo "the scores hold $kept rows after a stop"; exit 1; }
echo "post log: every answered post kept through a kill and a stop"
