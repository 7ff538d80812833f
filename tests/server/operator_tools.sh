#!/bin/bash
# The operator's side of quellmark-server, as the installed program: settings
# from the environment (as a unit's EnvironmentFile gives them), the health
# answer, the metrics listener, the combined log, and remove / bar / backup
# run beside the running service.
set -euo pipefail
server=$1
out=$3
rm -rf "$out"
mkdir -p "$out"
. "$(dirname "$0")/lib/service.sh"

db="$out/scores.sqlite"
export QUELLMARK_SERVER_DB="$db" QUELLMARK_SERVER_LOG_FORMAT=combined QUELLMARK_SERVER_CACHE_SECONDS=1
export QUELLMARK_SERVER_RATE_PLAYER=0
start_service "$out/server.log"
api="http://127.0.0.1:$svc_port"
metrics=$(sed -n 's|.*metrics at \(http://[^ ]*\)$|\1|p' "$out/server.log")
[ -n "$metrics" ] || { cat "$out/server.log"; echo "no metrics address"; exit 1; }

[ "$(curl -s -o /dev/null -w '%{http_code}' "$api/healthz")" = 200 ] || { echo "not healthy"; exit 1; }
post() { # PLAYER SECONDS
  curl -fsS -H 'Content-Type: application/json' -A 'Operator-Test/1' \
    -d "{\"game\":\"quellmark\",\"board\":\"globe\",\"player\":\"$1\",\"name\":\"Kyle\",\"score\":$2,\"version\":\"dev\",\"meta\":\"\"}" \
    "$api/api/scores" >/dev/null
}
total() { curl -fsS "$api/api/scores?game=quellmark&board=globe" | sed -n 's/.*"total":\([0-9]*\).*/\1/p'; }
# waits up to 5 s for the board's total to become $1
total_becomes() {
  for _ in $(seq 50); do [ "$(total)" = "$1" ] && return 0; sleep 0.1; done
  echo "the board's total is $(total), not $1"; return 1
}
post 00000000000000a1 120.0
post 00000000000000a2 130.0
total_becomes 2

said=$("$server" remove --board globe --player 00000000000000A1)
echo "$said" | grep -q '^removed 00000000000000a1.s time on globe (0 kept runs removed)$' || { echo "$said"; exit 1; }
total_becomes 1
said=$("$server" remove --board globe --player 00000000000000a1)
echo "$said" | grep -q '^00000000000000a1 has no time on globe; nothing removed' || { echo "$said"; exit 1; }

said=$("$server" bar --player 00000000000000a3)
echo "$said" | grep -q '^barred 00000000000000a3: their posts are kept off the boards from now on$' || { echo "$said"; exit 1; }
post 00000000000000a3 110.0
total_becomes 1
said=$("$server" bar --player 00000000000000a3 --undo)
echo "$said" | grep -q '^00000000000000a3 may post again$' || { echo "$said"; exit 1; }
post 00000000000000a3 110.0
total_becomes 2

said=$("$server" backup --to "$out/copy.sqlite")
echo "$said" | grep -q "^backed up $db to $out/copy.sqlite ([0-9]* bytes)$" || { echo "$said"; exit 1; }
said=$(QUELLMARK_SERVER_DB="$out/copy.sqlite" "$server" remove --board globe --player 00000000000000a2)
echo "$said" | grep -q '^removed ' || { echo "the copy lacks a row: $said"; exit 1; }
if "$server" backup --to "$out/copy.sqlite" 2>"$out/again.txt"; then echo "a backup overwrote a file"; exit 1; fi
grep -q 'is there already; not overwritten' "$out/again.txt" || { cat "$out/again.txt"; exit 1; }
if "$server" backup --db postgresql://q@/x --to x.dump 2>"$out/pg.txt"; then exit 1; fi
grep -q 'use pg_dump' "$out/pg.txt" || { cat "$out/pg.txt"; exit 1; }

m=$(curl -fsS "$metrics")
echo "$m" | grep -q '^quellmark_requests_total{route="/api/scores",method="POST",status="200"} 4$' || {
  echo "$m" | grep requests_total; echo "posts not counted"; exit 1; }
echo "$m" | grep -q '^quellmark_requests_total{route="/healthz",method="GET",status="200"} 1$' || exit 1
grep -q '^127\.0\.0\.1 - - \[[^]]*\] "POST /api/scores HTTP/1\.1" 200 11 "" "Operator-Test/1" [0-9.]*$' "$out/server.log" || {
  tail -3 "$out/server.log"; echo "no combined log line"; exit 1; }
echo "operator tools ok"
