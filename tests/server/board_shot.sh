#!/usr/bin/env bash
# A board screenshot against the real service on loopback is repeatable: with
# one seed, two shots give the same PNG byte for byte, and so does a shot whose
# board and version replies a relay holds back for a second each (the game's
# clock waits for them).
set -euo pipefail
server=$1
game=$2
out=$3
origin=$4  # the service origin the game was built with
rm -rf "$out"
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"

source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/scores.sqlite" \
  --latest 9.9.9 --download "$origin/quellmark-9.9.9.apk" --title "Snow day"
port=$svc_port

# The relay: passes bytes both ways, holding each board or version request
# back for a second before the service sees it. It prints its port once it
# listens.
python3 - "$port" >"$out/relay.port" 2>"$out/relay.log" <<'EOF' &
import socket, sys, threading, time
upstream = int(sys.argv[1])
ls = socket.socket()
ls.bind(('127.0.0.1', 0))
ls.listen(16)
print(ls.getsockname()[1], flush=True)

def pump(src, dst, hold):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if hold and (b'/api/scores?' in data or b'/api/version?' in data):
                time.sleep(1.0)
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

while True:
    c, _ = ls.accept()
    u = socket.create_connection(('127.0.0.1', upstream))
    threading.Thread(target=pump, args=(c, u, True), daemon=True).start()
    threading.Thread(target=pump, args=(u, c, False), daemon=True).start()
EOF
svc_pids+=("$!")
relay=""
for _ in $(seq 100); do
  relay=$(head -n 1 "$out/relay.port")
  [ -n "$relay" ] && break
  sleep 0.1
done
[ -n "$relay" ] || { cat "$out/relay.log"; echo "the relay did not start"; exit 1; }

shot() {  # name, service port
  "$game" --headless --shot="$out/$1.png" --shot-event=board --seed=29 \
    --api="http://127.0.0.1:$2" >"$out/$1.txt" 2>&1 || { cat "$out/$1.txt"; exit 1; }
}
shot a "$port"
shot b "$port"
shot held "$relay"
asked=$(grep -c '^GET /api/scores' "$out/server.log" || true)
[ "$asked" = 3 ] || { cat "$out/server.log"; echo "the board was asked for $asked times, want 3"; exit 1; }
cmp -s "$out/a.png" "$out/b.png" || { echo "two shots with one seed differ"; exit 1; }
cmp -s "$out/a.png" "$out/held.png" || { echo "a shot with a late board reply differs"; exit 1; }
echo "board_shot ok"
