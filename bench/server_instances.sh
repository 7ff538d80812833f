#!/usr/bin/env bash
# Several score service instances behind Debian's nginx on one PostgreSQL, as
# packaging/nginx/quellmark.conf sets them up (plain HTTP here): genuine daily
# runs (the self-test bot at other frame rates, each posted by its own player
# with its record, so every post is replayed) are posted through nginx from
# many loopback addresses, for 1, 2 and 3 instances; then the boards of the
# instances are compared, and a daily-reset spike of 10,000 posts in five
# minutes goes to the three. Loopback only.
#   bash bench/server_instances.sh [build dir (build/release)] [seconds per run (20)] [spike posts (10000; 0 for none)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
secs=${2:-20}
spike=${3:-10000}
server="$build/quellmark-server"
tool="$build/record_tool"
[ -x "$server" ] && [ -x "$tool" ] || { echo "build $server and $tool first"; exit 1; }
command -v nginx >/dev/null || { echo "no nginx (scripts/setup.sh installs it)"; exit 1; }
date=$(date -u +%F)
board="daily:$date"
work=$(mktemp -d /tmp/qlinst.XXXXXX)
source "$root/tests/server/lib/service.sh"
source "$root/tests/server/lib/throwaway_pg.sh"
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  stop_services
  pg_stop
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

runs=$(( spike > secs * 450 ? spike : secs * 450 ))
echo "score service instances: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); making $runs runs of $date"
per=$(( (runs + 13) / 14 ))
for j in $(seq 0 13); do "$tool" bots "$date" $(( 12000 + j * per )) "$per" >"$work/runs.$j" & done
wait
cat "$work"/runs.* >"$work/runs.txt"
echo "$(wc -l <"$work/runs.txt") runs made"

pg_start 300

nginx_port=$(free_port)
run_instances() {  # n database
  local n=$1 db="postgresql://quellmark@/$2?host=$work" upstream="" ports=()
  as_pg psql -q "postgresql://quellmark@/postgres?host=$work" -c "CREATE DATABASE $2"
  for i in $(seq "$n"); do
    start_service "$work/server$i.log" --db "$db" --quiet --trust-proxy --rate-address 0 --rate-player 0 \
      --cache-seconds 2
    ports+=("$svc_port")
    upstream+="    server 127.0.0.1:$svc_port;"$'\n'
  done
  cat >"$work/nginx.conf" <<CONF
pid $work/nginx.pid;
error_log $work/nginx-error.log;
worker_processes 4;
events { worker_connections 4096; }
http {
  access_log off;
  upstream quellmark {
$upstream    keepalive 64;
  }
  server {
    listen 127.0.0.1:$nginx_port;
    client_max_body_size 160k;
    location / {
      proxy_pass http://quellmark;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header X-Forwarded-For \$remote_addr;
      proxy_read_timeout 30s;
    }
  }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf"
  sleep 0.3
  echo "$n instance(s), load average $(cut -d' ' -f1 /proc/loadavg):"
  if [ "${3:-}" = spike ]; then
    python3 "$root/bench/server/verified_posts.py" "http://127.0.0.1:$nginx_port" "$work/runs.txt" "$board" \
      --procs 4 --threads 16 --posts "$spike" --rate "$(echo "$spike / 300" | bc -l)"
  else
    python3 "$root/bench/server/verified_posts.py" "http://127.0.0.1:$nginx_port" "$work/runs.txt" "$board" \
      --procs 6 --threads 16 --seconds "$secs"
  fi
  # Every instance's board, once each has read the others' posts.
  sleep 2.5
  local totals=""
  for p in "${ports[@]}"; do
    totals+=" $(curl -fsS "http://127.0.0.1:$p/api/scores?game=quellmark&board=$board" | sed -n 's/.*"total":\([0-9]*\).*/\1/p')"
  done
  echo "  boards' totals by instance:$totals (database: $(as_pg psql -tA "$db" -c "SELECT COUNT(*) FROM scores"))"
  kill "$(cat "$work/nginx.pid")"; sleep 0.3
  stop_services
  svc_pids=()
}

run_instances 1 one
run_instances 2 two
run_instances 3 three
if [ "$spike" -gt 0 ]; then
  echo "spike: $spike posts in 300 s"
  run_instances 3 spike spike
fi
