#!/usr/bin/env bash
# The score service's request rates as ratios to a bare cpp-httplib server
# (bench/server/bare_server.cpp) answering the same routes on the same
# machine: wrk reads today's board as the game does (a random seeded player
# of 100,000) and posts times, the bare server and the service taking turns,
# ROUNDS times, on SQLite and on a throwaway PostgreSQL 15. Loopback only.
#   bash bench/server_ratio.sh [build dir (build/release)] [seconds per run (10)] [rounds (3)]
# QL_CLIENT_CPUS and QL_SERVER_CPUS (taskset lists, such as 0-3 and 4-11) pin
# wrk and the two servers to cores of their own, for a steadier comparison on
# a machine that is busy with other work.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
secs=${2:-10}
rounds=${3:-3}
server="$build/quellmark-server"
bare="$build/bare_server"
[ -x "$server" ] && [ -x "$bare" ] || { echo "build $server and $bare first"; exit 1; }
players=100000
date=$(date -u +%F)
export QL_BOARD="daily:$date" QL_PLAYERS=$players
work=$(mktemp -d /tmp/qlratio.XXXXXX)
source "$root/tests/server/lib/service.sh"
source "$root/tests/server/lib/throwaway_pg.sh"
bare_pid=""
cleanup() {
  [ -n "$bare_pid" ] && kill "$bare_pid" 2>/dev/null || true
  stop_services
  pg_stop
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

client_pin=() server_pin=()
[ -n "${QL_CLIENT_CPUS:-}" ] && client_pin=(taskset -c "$QL_CLIENT_CPUS")
[ -n "${QL_SERVER_CPUS:-}" ] && server_pin=(taskset -c "$QL_SERVER_CPUS")

rate() {  # port script: requests per second
  local out
  out=$("${client_pin[@]}" wrk -t2 -c"${QL_CONNECTIONS:-16}" -d"${secs}s" -s "$root/bench/server/$2" "http://127.0.0.1:$1/")
  if echo "$out" | grep -q 'Non-2xx'; then echo "$out" >&2; echo "failed replies" >&2; exit 1; fi
  echo "$out" | awk '/Requests\/sec/ {print $2}'
}

seed_sql() {
  echo "INSERT INTO scores (game, board, player, name, score, meta, version, posted, verified)"
  echo " SELECT 'quellmark', '$QL_BOARD', $1, 'Kyle ' || i, 300 + (i * 7919) % 6000,"
  echo " 'Spoon Army', 'dev', $(date +%s)000000 - CAST(i AS BIGINT) * 800000, 0 FROM $2"
}

compare() {  # backend
  local bp; bp=$(free_port)
  "${server_pin[@]}" "$bare" "$bp" 32 2>/dev/null &
  bare_pid=$!
  sleep 0.3
  curl -fsS -o /dev/null "http://127.0.0.1:$svc_port/api/scores?game=quellmark&board=$QL_BOARD&limit=10"
  for r in $(seq "$rounds"); do
    for what in get_board.lua post_score.lua; do
      local b o
      b=$(rate "$bp" "$what")
      o=$(rate "$svc_port" "$what")
      printf '%-9s %-15s round %d   bare %9s req/s   service %9s req/s   ratio %s   (load %s)\n' "$1" \
        "${what%.lua}" "$r" "$b" "$o" "$(echo "scale=2; $o / $b" | bc)" "$(cut -d' ' -f1 /proc/loadavg)"
    done
  done
  kill "$bare_pid"; wait "$bare_pid" 2>/dev/null || true; bare_pid=""
}

start() {  # db
  local pinned_server=$server
  if [ ${#server_pin[@]} -gt 0 ]; then
    pinned_server="$work/pinned-server"
    printf '#!/bin/sh\nexec %s %q "$@"\n' "${server_pin[*]}" "$server" >"$pinned_server"
    chmod +x "$pinned_server"
  fi
  server=$pinned_server start_service "$work/server.log" --db "$1" --quiet --threads 32 \
    --rate-address 0 --rate-player 0 --allow-unverified --per-address 0 --metrics-listen off
}

echo "service against a bare server: $players players on $QL_BOARD, wrk -t2 -c${QL_CONNECTIONS:-16}, ${secs}s a run, $(nproc) cores${QL_SERVER_CPUS:+, servers on cores $QL_SERVER_CPUS}${QL_CLIENT_CPUS:+, wrk on cores $QL_CLIENT_CPUS}"
start "$work/scores.sqlite"
sqlite3 "$work/scores.sqlite" "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $players - 1)
$(seed_sql "printf('%016x', i)" n);"
compare sqlite
stop_services
svc_pids=()

# PostgreSQL works for the service, on the service's cores when they are pinned.
pg_start 100 "${server_pin[@]}"
start "$pgurl"
psql -q "$pgurl" -c "$(seed_sql "lpad(to_hex(i), 16, '0')" "generate_series(0, $players - 1) AS i"); ANALYZE scores;"
compare postgres
stop_services
