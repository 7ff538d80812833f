#!/usr/bin/env bash
# Builds the browser build and serves it with the score service on a loopback
# port: open the printed address in a browser to play. The scores go to a
# temporary database unless QUELLMARK_WEB_DB names one to keep.
# Usage: scripts/web.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh web
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target quellmark-server >/dev/null

port="${1:-}"
if [ -z "$port" ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
fi
db="${QUELLMARK_WEB_DB:-}"
if [ -z "$db" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  db="$tmp/scores.sqlite"
fi
echo "Quellmark in the browser: http://127.0.0.1:$port/  (Ctrl+C stops the service)"
./build/release/quellmark-server --listen "127.0.0.1:$port" --db "$db" --web build/web
