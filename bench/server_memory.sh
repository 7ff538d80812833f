#!/usr/bin/env bash
# The score service's memory with a big daily board: N players seeded into a
# SQLite file (and, with QL_PG=1, a throwaway PostgreSQL 15), then the service
# reads the board (a GET with a player, as the game asks), takes posts and
# refreshes it; its resident memory (VmRSS) and peak (VmHWM) are printed at
# each step, from /proc.
#   bash bench/server_memory.sh [build dir (build/release)] [players (1000000)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
players=${2:-1000000}
server="$build/quellmark-server"
[ -x "$server" ] || { echo "build $server first"; exit 1; }
date=$(date -u +%F)
board="daily:$date"
work=$(mktemp -d /tmp/qlmem.XXXXXX)
source "$root/tests/server/lib/service.sh"
source "$root/tests/server/lib/throwaway_pg.sh"
cleanup() {
  stop_services
  pg_stop
  rm -rf "$work"
}
trap cleanup EXIT

mem() {  # label
  printf '%-34s VmRSS %7d kB   VmHWM %7d kB\n' "$1" \
    "$(awk '/^VmRSS/ {print $2}' /proc/$svc_pid/status)" "$(awk '/^VmHWM/ {print $2}' /proc/$svc_pid/status)"
}

seed_sql() {
  echo "INSERT INTO scores (game, board, player, name, score, meta, version, posted, verified)"
  echo " SELECT 'quellmark', '$board', $1, 'Kyle ' || i, 300 + (CAST(i AS BIGINT) * 7919) % 6000,"
  echo " 'Spoon Army', 'dev', $(date +%s)000000 - CAST(i AS BIGINT) * (86400000000 / $players), 1 FROM $2"
}

measure() {  # label db
  start_service "$work/server.log" --db "$2" --quiet --cache-seconds 2 --rate-address 0 --rate-player 0 \
    --allow-unverified --per-address 0 --metrics-listen off
  local api="http://127.0.0.1:$svc_port"
  mem "$1 started"
  local t0=$(date +%s.%N)
  curl -fsS -o /dev/null "$api/api/scores?game=quellmark&board=$board&player=0000000000000007"
  local t1=$(date +%s.%N)
  mem "$1 board read ($(echo "$t1 - $t0" | bc | cut -c1-5) s)"
  for i in $(seq 1 200); do
    curl -fsS -o /dev/null -H 'Content-Type: application/json' -d \
      "{\"game\":\"quellmark\",\"board\":\"globe\",\"player\":\"$(printf 'f%015x' $i)\",\"name\":\"K\",\"score\":120,\"version\":\"dev\",\"meta\":\"\"}" \
      "$api/api/scores"
  done
  sleep 2.5  # past --cache-seconds: the next read refreshes the board
  curl -fsS -o /dev/null "$api/api/scores?game=quellmark&board=$board&player=0000000000000007"
  for _ in $(seq 20); do curl -fsS -o /dev/null "$api/api/scores?game=quellmark&board=$board&player=0000000000000009"; done
  mem "$1 after posts and a refresh"
  local reply
  reply=$(curl -fsS "$api/api/scores?game=quellmark&board=$board&player=0000000000000007&limit=1")
  echo "  $(echo "$reply" | sed 's/"top":\[[^]]*\],//')"
  stop_services
  svc_pids=()
}

echo "score service memory: $players players on $board, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
start_service "$work/seed.log" --db "$work/scores.sqlite" --metrics-listen off
stop_services
svc_pids=()
sqlite3 "$work/scores.sqlite" "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $players - 1)
$(seed_sql "printf('%016x', i)" n);"
measure sqlite "$work/scores.sqlite"

if [ "${QL_PG:-0}" = 1 ]; then
  pg_start 100
  start_service "$work/seed.log" --db "$pgurl" --metrics-listen off
  stop_services
  svc_pids=()
  psql -q "$pgurl" -c "$(seed_sql "lpad(to_hex(i), 16, '0')" "generate_series(0, $players - 1) AS i"); ANALYZE scores;"
  measure postgres "$pgurl"
fi
