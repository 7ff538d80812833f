#!/bin/bash
# What the service ships for its host: `cmake --install` puts the systemd unit
# beside the program, and the unit starts the program it installed; the nginx
# site in packaging/ is one nginx accepts.
set -euo pipefail
server=$1
out=$3
rm -rf "$out"
mkdir -p "$out"
build=$(dirname "$server")
src=$(cd "$(dirname "$0")/../.." && pwd)

cmake --install "$build" --prefix "$out/root" >"$out/install.log"
unit="$out/root/lib/systemd/system/quellmark-server.service"
[ -f "$unit" ] || { echo "no unit installed"; exit 1; }
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ "$exec_start" = "$out/root/bin/quellmark-server" ] || { echo "the unit runs $exec_start"; exit 1; }
[ -x "$exec_start" ] || { echo "nothing to run at $exec_start"; exit 1; }
# The settings the unit gives in its environment start the installed program.
env -i $(sed -n 's/^Environment=//p' "$unit" | sed "s|/var/lib/quellmark-server|$out|") \
  QUELLMARK_SERVER_LISTEN=127.0.0.1:0 "$exec_start" >"$out/unit.log" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$out/unit.log" && break; sleep 0.1; done
kill $pid; wait $pid 2>/dev/null || true
grep -q "listening on http://127.0.0.1:[0-9]*, scores in $out/scores.sqlite" "$out/unit.log" || {
  cat "$out/unit.log"; exit 1; }

if ! command -v nginx >/dev/null; then echo "no nginx here (scripts/setup.sh installs it)"; exit 1; fi
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
  -keyout "$out/key.pem" -out "$out/cert.pem" 2>/dev/null
sed -e "s|/etc/letsencrypt/live/scores.example.org/fullchain.pem|$out/cert.pem|" \
  -e "s|/etc/letsencrypt/live/scores.example.org/privkey.pem|$out/key.pem|" \
  "$src/packaging/nginx/quellmark.conf" >"$out/quellmark.conf"
cat >"$out/nginx.conf" <<CONF
pid $out/nginx.pid;
error_log $out/error.log;
events {}
http {
  access_log off;
  include $out/quellmark.conf;
}
CONF
nginx -t -q -p "$out" -c "$out/nginx.conf" || { echo "nginx refuses the site"; exit 1; }
echo "packaging ok"
