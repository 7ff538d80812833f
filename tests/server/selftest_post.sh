#!/usr/bin/env bash
# The game against the real service on loopback: the self-test's daily run
# posts its time and the board then shows it, and the game's start-up question
# finds the version the service publishes; the board screenshot shows the
# service's rows; the service serves the web folder with its content types;
# the feedback command prints what was sent. The service takes daily times
# without their runs (--allow-unverified), so the script can fill the board.
set -euo pipefail
server=$1
game=$2
out=$3
origin=$4  # the service origin the game was built with
rm -rf "$out"
mkdir -p "$out/web"
export QUELLMARK_DATA_DIR="$out/data"
printf '<!doctype html><title>Quellmark</title>\n' >"$out/web/index.html"
printf 'console.log(1);\n' >"$out/web/quellmark.js"
printf '\0asm\1\0\0\0' >"$out/web/quellmark.wasm"

source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/scores.sqlite" --web "$out/web" --allow-unverified \
  --latest 0.10.1 --download "$origin/quellmark-0.10.1.apk" --title "Snow day"
port=$svc_port
api="http://127.0.0.1:$port"

"$game" --headless --selftest --daily --api="$api" >"$out/game.txt" 2>"$out/game.err" || {
  tail -n 5 "$out/game.txt" "$out/game.err"; echo "the self-test failed"; exit 1; }
grep -q '^POSTED 200 {"ok":true}$' "$out/game.txt" || { tail -3 "$out/game.txt"; exit 1; }
# A "play" build never asks (version_question.sh checks that).
if [ "${QUELLMARK_BUILT_PLAY:-0}" != 1 ]; then
  grep -q '^UPDATE mine .* latest 0.10.1 -> banner$' "$out/game.txt" || {
    grep UPDATE "$out/game.txt"; echo "no update notice"; exit 1; }
fi
date=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\1/p" "$out/game.txt")
secs=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\2/p" "$out/game.txt")
board=$(curl -fsS "$api/api/scores?game=quellmark&board=daily:$date&limit=10")
echo "$board" >"$out/board.json"
want="\"name\":\"Some Kyle\",\"rank\":1,\"score\":$secs,\"you\":false}],\"total\":1,\"you\":null}"
echo "$board" | grep -qF "$want" || { echo "board: $board"; exit 1; }
grep -q '^POST /api/scores 200 [0-9.]*ms$' "$out/server.log" || { cat "$out/server.log"; echo "no log line"; exit 1; }

# More players on today's board, then the board screenshot fetches it.
for i in 1 2 3 4; do
  curl -fsS -o /dev/null -H 'Content-Type: application/json' "$api/api/scores" -d \
    "{\"game\":\"quellmark\",\"board\":\"daily:$date\",\"player\":\"00000000000000a$i\",\"name\":\"Kyle $i\",\"score\":$((60 + i * 7)).5,\"version\":\"dev\",\"meta\":\"x\"}"
done
"$game" --headless --shot="$out/board.png" --shot-event=board --daily-date="$date" --api="$api" \
  >/dev/null 2>"$out/shot.err"
[ -s "$out/board.png" ] || { cat "$out/shot.err"; echo "no board screenshot"; exit 1; }
[ "$(grep -c 'GET /api/scores 200' "$out/server.log")" -ge 2 ] || { echo "the shot fetched no board"; exit 1; }

# One origin serves the browser build too.
type_of() { curl -fsS -o /dev/null -w '%{content_type}' "$api/$1"; }
[ "$(type_of '')" = "text/html; charset=utf-8" ] || { echo "index: $(type_of '')"; exit 1; }
[ "$(type_of quellmark.js)" = "text/javascript; charset=utf-8" ] || { echo "js type"; exit 1; }
[ "$(type_of quellmark.wasm)" = "application/wasm" ] || { echo "wasm type"; exit 1; }
[ "$(curl -s -o /dev/null -w '%{http_code}' "$api/missing.js")" = 404 ] || { echo "no 404"; exit 1; }
[ "$(curl -s -o /dev/null -w '%{http_code}' --path-as-is "$api/../scores.sqlite")" != 200 ] || {
  echo "a file outside the web folder was served"; exit 1; }

# Feedback reaches whoever runs the service.
curl -fsS -o /dev/null -H 'Content-Type: application/json' "$api/feedback" \
  -d '{"game":"quellmark","version":"dev","info":"Globe 1 | Dave'"'"'s Driveway","text":"More snow\nplease \u009b31mRED\u202e"}'
# A terminal control in a path reaches the log as %XX.
curl -s -o /dev/null "$api/b%c2%9b31mC1"
stop_services
grep -q '^GET /b%C2%9B31mC1 404 ' "$out/server.log" || { tail -3 "$out/server.log"; echo "raw path logged"; exit 1; }
"$server" feedback --db "$out/scores.sqlite" >"$out/feedback.txt"
grep -q "dev  Globe 1 | Dave's Driveway" "$out/feedback.txt" || { cat "$out/feedback.txt"; exit 1; }
grep -q '^    please  31mRED$' "$out/feedback.txt" || { cat -v "$out/feedback.txt"; exit 1; }
echo "service e2e ok (port $port, $date in ${secs}s)"
