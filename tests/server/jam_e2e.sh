#!/usr/bin/env bash
# The service with its replay workers under attack, end to end: two senders
# behind the proxy post, over and over, a record packed with 1.9 million
# strokes and a record of an hour of frames posted with an hour's time; 20 s
# into that, the real game plays today's daily and posts it, and its time is on
# the board within 60 s (taken at once, or after the game's own retry of a 503).
set -euo pipefail
server=$1
game=$2
out=$3
tool=${QUELLMARK_RECORD_TOOL:?the record tool}
rm -rf "$out"
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"

source "$(dirname "$0")/lib/service.sh"
# No rate limit per address: the replay check alone must hold.
start_service "$out/server.log" --db "$out/scores.sqlite" --trust-proxy --rate-address 0
api="http://127.0.0.1:$svc_port"
today=$(date -u +%F)

body() {  # file, player, score, record kind, record arguments...
  local file=$1 player=$2 score=$3
  shift 3
  {
    printf '{"game":"quellmark","board":"daily:%s","player":"%s","name":"Jam","score":%s,' \
      "$today" "$player" "$score"
    printf '"version":"dev","meta":"x","replay":"'
    "$tool" "$@"
    printf '"}'
  } >"$file"
}
body "$out/packed.json" 00000000000000e1 60.0 packed "$today" 1900000
body "$out/hour.json" 00000000000000e2 3600.0 idle "$today" 3600

jam() {  # address, log; each post under a new player id, past the limit per player
  local n=0
  while [ ! -e "$out/stop" ]; do
    for b in packed hour; do
      n=$((n + 1))
      sed "s/\"player\":\"[0-9a-f]*\"/\"player\":\"$(printf '%016x' $((${1##*.} * 100000 + n)))\"/" \
        "$out/$b.json" >"$out/$b.$1.json"
      curl -s -o /dev/null -w '%{http_code}\n' -H "X-Forwarded-For: $1" \
        -H 'Content-Type: application/json' --data-binary @"$out/$b.$1.json" "$api/api/scores" \
        >>"$2" || echo 000 >>"$2"
    done
  done
}
jam 198.51.100.1 "$out/jam1.log" &
jam1=$!
jam 198.51.100.2 "$out/jam2.log" &
jam2=$!
finish() {
  touch "$out/stop"
  wait "$jam1" "$jam2" 2>/dev/null || true
}
sleep 20

sent=$(date +%s)
status=0
timeout 120 "$game" --headless --selftest --daily --api="$api" >"$out/game.txt" 2>"$out/game.err" ||
  status=$?
secs=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\2/p" "$out/game.txt")
[ -n "$secs" ] || { finish; cat "$out/game.txt" "$out/game.err"; echo "the game cleared no daily"; exit 1; }
found=""
while [ $(($(date +%s) - sent)) -le 60 ]; do
  board=$(curl -fsS "$api/api/scores?game=quellmark&board=daily:$today&limit=10" || true)
  if echo "$board" | grep -qF "\"score\":$secs,"; then
    found=yes
    break
  fi
  sleep 1
done
taken=$(($(date +%s) - sent))
finish
echo "jammers' answers: $(sort "$out/jam1.log" "$out/jam2.log" | uniq -c | tr -s ' \n' ' ')"
[ -n "$found" ] || {
  tail -n 5 "$out/game.txt" "$out/game.err"
  echo "board: $board"
  echo "the genuine time did not reach the board within 60 s (game exit $status)"
  exit 1
}
if echo "$board" | grep -q '"name":"Jam"'; then echo "a jammer is on the board: $board"; exit 1; fi
# The jammers were answered all along, and never with a time taken.
[ "$(grep -c . "$out/jam1.log")" -ge 4 ] || { echo "the first jammer hardly ran"; exit 1; }
if grep -qx 200 "$out/jam1.log" "$out/jam2.log"; then echo "a jamming post was taken"; exit 1; fi
echo "jam e2e ok (today's time ${secs}s on the board ${taken}s after the game started)"
