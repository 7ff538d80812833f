#!/usr/bin/env bash
# A daily cleared while the service is down reaches the board once it is back:
# the self-test's daily run posts to a port where nothing listens, says its
# post got no reply and keeps the time in daily.dat; the service starts, the
# game starts again on the same data folder, and the board shows the time.
# A busy service's 429 is tried again after its wait. Then a service that takes the connection and never answers: the self-test
# says so after the post's 10 s and exits 1 (it used to play on until a job
# of the daily mountain's got stuck).
set -euo pipefail
server=$1
game=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"

# A loopback port with nothing behind it.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
down="http://127.0.0.1:$(free_port)"

status=0
"$game" --headless --selftest --selftest-save --daily --api="$down" >"$out/offline.txt" \
  2>"$out/offline.err" || status=$?
[ "$status" = 1 ] || { tail -n 5 "$out/offline.txt" "$out/offline.err"; echo "exit $status, not 1"; exit 1; }
grep -q '^POSTED 0 no reply (' "$out/offline.txt" || { tail -n 3 "$out/offline.txt"; echo "no 'no reply'"; exit 1; }
date=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\1/p" "$out/offline.txt")
secs=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\2/p" "$out/offline.txt")
kept() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(" ".join("%s=%s" % (p["board"], p["score"]) for p in d.get("pending", [])))' "$out/data/daily.dat"; }
[ "$(kept)" = "daily:$date=$secs" ] || { cat "$out/data/daily.dat"; echo; echo "the time was not kept"; exit 1; }

source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/scores.sqlite"
api="http://127.0.0.1:$svc_port"
# A plain start: the kept time goes out with the first frames. Frames keep to
# real time while it is on its way, so a few seconds of them are plenty.
"$game" --headless --frames=300 --api="$api" >"$out/again.txt" 2>"$out/again.err" || {
  tail -n 5 "$out/again.txt" "$out/again.err"; echo "the second start failed"; exit 1; }
board=$(curl -fsS "$api/api/scores?game=quellmark&board=daily:$date&limit=10")
echo "$board" >"$out/board.json"
echo "$board" | grep -qF "\"rank\":1,\"score\":$secs," || { echo "board: $board"; exit 1; }
[ -z "$(kept)" ] || { cat "$out/data/daily.dat"; echo; echo "the sent time is still kept"; exit 1; }
[ "$(grep -c '^POST /api/scores 200' "$out/server.log")" = 1 ] || { cat "$out/server.log"; exit 1; }

# A busy service: its rate limit for the address, spent by requests before the
# game's, answers the post 429 with a Retry-After; the self-test says when it
# tries again, and then its post is taken.
start_service "$out/busy.log" --db "$out/busy.sqlite" --rate-address 12
busy="http://127.0.0.1:$svc_port"
for _ in $(seq 30); do
  [ "$(curl -s -o /dev/null -w '%{http_code}' "$busy/api/version?game=quellmark")" = 429 ] && break
done
QUELLMARK_DATA_DIR="$out/busy-data" "$game" --headless --selftest --daily --api="$busy" \
  >"$out/busy.txt" 2>"$out/busy.err" || { tail -n 5 "$out/busy.txt" "$out/busy.err"; exit 1; }
grep -q '^RETRY 429 in [0-9]*s ' "$out/busy.txt" || { tail -n 3 "$out/busy.txt"; echo "no retry"; exit 1; }
tail -n 1 "$out/busy.txt" | grep -q '^POSTED 200 {"ok":true}$' || { tail -n 3 "$out/busy.txt"; exit 1; }

# Taken and never answered.
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c)
' >"$out/silent.port" &
silent=$!
trap 'kill $silent 2>/dev/null || true; stop_services' EXIT
for _ in $(seq 50); do [ -s "$out/silent.port" ] && break; sleep 0.1; done
status=0
QUELLMARK_DATA_DIR="$out/silent-data" "$game" --headless --selftest --daily \
  --api="http://127.0.0.1:$(cat "$out/silent.port")" >"$out/silent.txt" 2>"$out/silent.err" || status=$?
[ "$status" = 1 ] || { tail -n 5 "$out/silent.txt"; echo "exit $status, not 1"; exit 1; }
tail -n 1 "$out/silent.txt" | grep -q '^POSTED 0 no reply (' || { tail -n 3 "$out/silent.txt"; exit 1; }
! grep -q 'SELFTEST FAIL' "$out/silent.txt" || { grep 'SELFTEST FAIL' "$out/silent.txt"; exit 1; }
echo "offline daily ok ($date in ${secs}s reached the board after the service came back)"
