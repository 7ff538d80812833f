#!/usr/bin/env bash
# The service on loopback (with --require-replay, which units may still name):
# the game's daily self-test replays its own record, posts it and is taken; a
# forged better time of the same board without a replay is refused with 422,
# and the board shows only the real time.
set -euo pipefail
server=$1
game=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"

source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/scores.sqlite" --require-replay
port=$svc_port
api="http://127.0.0.1:$port"

status=0
"$game" --headless --selftest --daily --api="$api" >"$out/game.txt" 2>"$out/game.err" || status=$?
[ $status -eq 0 ] || { tail -n 5 "$out/game.txt" "$out/game.err"; echo "exit status $status"; exit 1; }
grep -q '^REPLAY OK [0-9.]*$' "$out/game.txt" || { tail -3 "$out/game.txt"; echo "no REPLAY OK"; exit 1; }
grep -q '^POSTED 200 ' "$out/game.txt" || { tail -3 "$out/game.txt"; echo "no POSTED 200"; exit 1; }
date=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\1/p" "$out/game.txt")
secs=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\2/p" "$out/game.txt")

post() {  # body; prints the status, keeps the reply
  curl -sS -o "$out/reply.json" -w '%{http_code}' -H 'Content-Type: application/json' \
    "$api/api/scores" -d "$1"
}
forged="{\"game\":\"quellmark\",\"board\":\"daily:$date\",\"player\":\"00000000000000f0\",\"name\":\"Forger\",\"score\":1.0,\"version\":\"dev\",\"meta\":\"x\"}"
code=$(post "$forged")
[ "$code" = 422 ] || { echo "forged post without a replay: $code $(cat "$out/reply.json")"; exit 1; }
grep -q 'update the game to post daily times' "$out/reply.json" || { cat "$out/reply.json"; exit 1; }

board=$(curl -fsS "$api/api/scores?game=quellmark&board=daily:$date&limit=10")
echo "$board" >"$out/board.json"
echo "$board" | grep -qF "\"score\":$secs," || { echo "board: $board"; exit 1; }
echo "$board" | grep -qF '"total":1,' || { echo "board: $board"; exit 1; }
if echo "$board" | grep -q 'Forger'; then echo "board: $board"; exit 1; fi
echo "replay e2e ok ($date in ${secs}s, verified)"
