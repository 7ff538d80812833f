#!/usr/bin/env bash
# The browser test: serves a copy of build/web with the score service on a
# free loopback port and a temporary database, then drives headless chromium
# through it (browser_test.mjs). Usage: run.sh SERVER_BINARY WEB_DIR OUT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
server="$1"
web="$2"
out="$3"
mkdir -p "$out"
tmp=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# A copy is served, so that the test can put a next build in its place.
mkdir -p "$tmp/web" && cp -a "$web/." "$tmp/web/"
served="$tmp/web"

if [ "$server" = "--static" ]; then
  # Only for working on the page without the service: any static server will do.
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
  (cd "$served" && exec python3 -m http.server "$port" --bind 127.0.0.1) >"$tmp/server.log" 2>&1 &
  pid=$!
  address="http://127.0.0.1:$port"
else
  # Port 0: the service picks a free port and names it in its first line.
  "$server" --listen 127.0.0.1:0 --db "$tmp/scores.sqlite" --web "$served" >"$tmp/server.log" 2>&1 &
  pid=$!
fi
# python3 comes with emscripten; curl may not be installed.
serves_page() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=2)' "$1/index.html" 2>/dev/null
}
for _ in $(seq 1 100); do
  if [ -z "${address:-}" ]; then
    address=$(grep -o 'listening on http://[0-9.]*:[0-9]*' "$tmp/server.log" | head -n1 | sed 's/^listening on //' || true)
  fi
  if [ -n "${address:-}" ] && serves_page "$address"; then break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "${address:-}" ] || ! serves_page "$address"; then
  echo "the score service did not serve the page:"
  cat "$tmp/server.log"
  exit 1
fi
echo "page served at $address/"

# What a player downloads before the first frame: the program's code, as the
# build compressed it (names carry the content's hash).
js=$(ls "$web"/quellmark.*.js | head -n1)
wasm=$(ls "$web"/quellmark.*.wasm | head -n1)
size() { wc -c <"$1" | tr -d ' '; }
echo "download: $(basename "$wasm") $(size "$wasm") bytes ($(size "$wasm.br") brotli, $(size "$wasm.gz") gzip)," \
  "$(basename "$js") $(size "$js") bytes ($(size "$js.br") brotli, $(size "$js.gz") gzip)," \
  "together $(($(size "$js.br") + $(size "$wasm.br"))) brotli"
echo "{\"js\": $(size "$js"), \"js_brotli\": $(size "$js.br"), \"js_gzip\": $(size "$js.gz")," \
  "\"wasm\": $(size "$wasm"), \"wasm_brotli\": $(size "$wasm.br"), \"wasm_gzip\": $(size "$wasm.gz")}" >"$out/download.json"

# A save past the first job, made by the desktop's self-test beside the service
# (the save's format is the same): the page asks to keep its storage for it.
extra=()
game="$(dirname "$server")/quellmark"
if [ "$server" != "--static" ] && [ -x "$game" ]; then
  mkdir -p "$tmp/desktop-data"
  if QUELLMARK_DATA_DIR="$tmp/desktop-data" "$game" --headless --selftest --selftest-save >"$tmp/desktop-save.log" 2>&1 &&
    [ -f "$tmp/desktop-data/save.dat" ]; then
    extra=(--job-save "$tmp/desktop-data/save.dat")
  fi
  # And a daily time the desktop could not send (nothing listens on port 9), kept in its
  # daily file: the page, given that file, sends it once its network is back.
  mkdir -p "$tmp/kept-data"
  QUELLMARK_DATA_DIR="$tmp/kept-data" "$game" --headless --selftest --selftest-save --daily \
    --api=http://127.0.0.1:9 >"$tmp/kept.log" 2>&1 || true
  if grep -q '"pending"' "$tmp/kept-data/daily.dat" 2>/dev/null; then
    extra+=(--kept-daily "$tmp/kept-data/daily.dat")
  fi
  # A desktop game (the self-test's save) put up to move into the page.
  if [ -f "$tmp/desktop-data/save.dat" ] &&
    QUELLMARK_DATA_DIR="$tmp/desktop-data" "$game" --headless --move-out --api="$address" \
      >"$tmp/move-out.log" 2>&1; then
    move_code=$(sed -n 's/^TRANSFER CODE //p' "$tmp/move-out.log")
    move_what=$(sed -n 's/^TRANSFER OUT //p' "$tmp/move-out.log")
    extra+=(--move-code "$move_code" --move-what "$move_what")
  fi
fi

status=0
node "$here/browser_test.mjs" --url "$address/" --out "$out" --served "$served" "${extra[@]}" "${@:4}" || status=$?

# A daily run the desktop's self-test posted, watched in the page once its day is over: a
# second service on the same database, its clock past the day's end, serves the page.
if [ "$server" != "--static" ] && [ -x "$game" ] && { [[ " ${*:4} " != *" --only "* ]] || [[ " ${*:4} " == *watch* ]]; }; then
  mkdir -p "$tmp/watch-data"
  QUELLMARK_DATA_DIR="$tmp/watch-data" "$game" --headless --selftest --daily --api="$address" \
    >"$tmp/watch-post.log" 2>&1 || true
  day=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\1/p" "$tmp/watch-post.log")
  secs=$(sed -n "s/^DAILY \([0-9-]*\) '.*' done in \([0-9.]*\)s.*/\2/p" "$tmp/watch-post.log")
  # The same run may be on the board already: the page sent the desktop's kept time above.
  if [ -z "$day" ] || ! grep -q '^POSTED 200 \|^POSTED 409 .*already posted' "$tmp/watch-post.log"; then
    echo "FAIL the desktop posts a daily run to watch"
    tail -n 3 "$tmp/watch-post.log"
    status=1
  else
    over=$(date -u -d "$day + 1 day" +%F)T12:00:01Z
    QUELLMARK_SERVER_CLOCK=$over "$server" --listen 127.0.0.1:0 --db "$tmp/scores.sqlite" \
      --web "$served" >"$tmp/server2.log" 2>&1 &
    pid2=$!
    address2=""
    for _ in $(seq 1 100); do
      address2=$(grep -o 'listening on http://[0-9.]*:[0-9]*' "$tmp/server2.log" | head -n1 | sed 's/^listening on //' || true)
      if [ -n "$address2" ] && serves_page "$address2"; then break; fi
      sleep 0.1
    done
    # The place the desktop's run holds on the day's board.
    rank=$(python3 -c '
import json, sys, urllib.request
top = json.load(urllib.request.urlopen(sys.argv[1], timeout=5))["top"]
print(next((str(e["rank"]) for e in top if abs(e["score"] - float(sys.argv[2])) < 0.05), ""))
' "$address2/api/scores?game=quellmark&board=daily:$day&limit=100" "$secs" || true)
    if [ -z "$rank" ]; then
      echo "FAIL the desktop's run is on the day's board"
      status=1
    else
      node "$here/watch_test.mjs" --url "$address2/" --date "$day" --rank "$rank" --secs "$secs" \
        --out "$out" || status=$?
    fi
    kill "$pid2" 2>/dev/null || true
    wait "$pid2" 2>/dev/null || true
  fi
fi
# The feedback typed in the page reached the service from the page's origin.
if [ "$server" != "--static" ] && [[ " ${*:4} " != *" --only "* ]]; then
  if "$server" feedback --db "$tmp/scores.sqlite" 2>/dev/null | grep -q "Snow in the browser works!"; then
    echo "ok   the feedback typed in the page is stored by the service"
  else
    echo "FAIL the feedback typed in the page is stored by the service"
    "$server" feedback --db "$tmp/scores.sqlite" || true
    status=1
  fi
fi
# The page's game, moved back to a desktop that had a game of its own.
if [ -f "$out/move_back.json" ]; then
  back_code=$(sed -n 's/.*"code":"\([^"]*\)".*/\1/p' "$out/move_back.json")
  back_what=$(sed -n 's/.*"what":"\([^"]*\)".*/\1/p' "$out/move_back.json")
  mkdir -p "$tmp/desktop-b"
  QUELLMARK_DATA_DIR="$tmp/desktop-b" "$game" --headless --selftest --selftest-save --frames=300 \
    >/dev/null 2>&1 || true
  if QUELLMARK_DATA_DIR="$tmp/desktop-b" "$game" --headless --move-in="$back_code" --api="$address" \
    >"$tmp/move-in.log" 2>&1 &&
    grep -qF "TRANSFER IN $back_what kept save.dat.replaced-" "$tmp/move-in.log"; then
    echo "ok   the page's game moves to a desktop, which keeps the game it replaced"
  else
    echo "FAIL the page's game moves to a desktop, which keeps the game it replaced ($back_what)"
    cat "$tmp/move-in.log"
    status=1
  fi
fi
if [ $status -ne 0 ]; then
  echo "-- service log (last lines)"
  tail -n 20 "$tmp/server.log"
fi
exit $status
