#!/usr/bin/env bash
# The browser test: serves build/web with the score service on a free loopback
# port and a temporary database, then drives headless chromium through it
# (browser_test.mjs). Usage: run.sh SERVER_BINARY WEB_DIR OUT_DIR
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

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Another program may take the port between the probe and the start: try again.
for attempt in 1 2 3 4 5; do
  port=$(free_port)
  if [ "$server" = "--static" ]; then
    # Only for working on the page without the service: any static server will do.
    (cd "$web" && exec python3 -m http.server "$port" --bind 127.0.0.1) >"$tmp/server.log" 2>&1 &
  else
    "$server" --listen "127.0.0.1:$port" --db "$tmp/scores.sqlite" --web "$web" >"$tmp/server.log" 2>&1 &
  fi
  pid=$!
  for _ in $(seq 1 100); do
    if curl -fsS -o /dev/null "http://127.0.0.1:$port/index.html" 2>/dev/null; then break 2; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
done
[ -n "$pid" ] || { echo "the score service did not start:"; cat "$tmp/server.log"; exit 1; }

# What a player downloads before the first frame: the program's code, compressed.
gz() { gzip -9 -c "$1" | wc -c; }
js_gz=$(gz "$web/quellmark.js")
wasm_gz=$(gz "$web/quellmark.wasm")
echo "download: quellmark.wasm $(wc -c <"$web/quellmark.wasm") bytes ($wasm_gz gzip)," \
  "quellmark.js $(wc -c <"$web/quellmark.js") bytes ($js_gz gzip), together $((js_gz + wasm_gz)) gzip"
echo "{\"js_gzip\": $js_gz, \"wasm_gzip\": $wasm_gz}" >"$out/download.json"

status=0
node "$here/browser_test.mjs" --url "http://127.0.0.1:$port/" --out "$out" "${@:4}" || status=$?
if [ $status -ne 0 ]; then
  echo "-- service log (last lines)"
  tail -n 20 "$tmp/server.log"
fi
exit $status
