#!/usr/bin/env bash
# Load on the score service, loopback only and bounded in time: a daily board
# seeded with 100,000 players, then wrk asks for the board as the game does
# (a random seeded player each time) and posts times, first against SQLite,
# then against a throwaway PostgreSQL 15. One service process each time.
#   bash bench/server_load.sh [build dir (build/release)] [seconds per run (10)]
# QL_CONNECTIONS sets how many connections wrk keeps open (16).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
secs=${2:-10}
server="$build/quellmark-server"
[ -x "$server" ] || { echo "build $server first"; exit 1; }
players=100000
date=$(date -u +%F)
export QL_BOARD="daily:$date" QL_PLAYERS=$players
work=$(mktemp -d /tmp/qlload.XXXXXX)
source "$root/tests/server/lib/service.sh"
source "$root/tests/server/lib/throwaway_pg.sh"
cleanup() {
  stop_services
  pg_stop
  rm -rf "$work"
}
trap cleanup EXIT


start() {  # db
  start_service "$work/server.log" --db "$1" --quiet --threads 32 --rate-address 0 --rate-player 0 --allow-unverified \
    --per-address 0
  port=$svc_port
}

seed_sql() {  # the SQL of one row per player, from a number i
  echo "INSERT INTO scores (game, board, player, name, score, meta, version, posted, verified)"
  echo " SELECT 'quellmark', '$QL_BOARD', $1, 'Kyle ' || i, 300 + (i * 7919) % 6000,"
  echo " 'Spoon Army', 'dev', 1798632000000000 + i, 0 FROM $2"
}

run_wrk() {  # label script
  local out
  out=$(wrk -t2 -c"${QL_CONNECTIONS:-16}" -d"${secs}s" --latency -s "$root/bench/server/$2" "http://127.0.0.1:$port/")
  if echo "$out" | grep -q 'Non-2xx'; then echo "$out"; echo "$1: failed replies"; exit 1; fi
  printf '%-22s %10s req/s   p50 %8s   p99 %8s\n' "$1" \
    "$(echo "$out" | awk '/Requests\/sec/ {print $2}')" \
    "$(echo "$out" | awk '$1 == "50%" {print $2}')" "$(echo "$out" | awk '$1 == "99%" {print $2}')"
}

measure() {  # backend
  # The first read loads the board; the figures are of a board in use.
  curl -fsS -o /dev/null "http://127.0.0.1:$port/api/scores?game=quellmark&board=$QL_BOARD&limit=10"
  run_wrk "$1 GET board" get_board.lua
  run_wrk "$1 POST score" post_score.lua
}

echo "score service load: $players players on $QL_BOARD, wrk -t2 -c${QL_CONNECTIONS:-16}, ${secs}s a run, $(nproc) cores"

start "$work/scores.sqlite"
sqlite3 "$work/scores.sqlite" "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $players - 1)
$(seed_sql "printf('%016x', i)" n);"
measure sqlite
stop_services

pg_start 100
start "$pgurl"
psql -q "$pgurl" -c "$(seed_sql "lpad(to_hex(i), 16, '0')" "generate_series(0, $players - 1) AS i"); ANALYZE scores;"
measure postgres
stop_services
