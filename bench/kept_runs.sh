#!/usr/bin/env bash
# The kept runs of a daily board, on loopback: 110 honest runs of the
# self-test bot (record_tool bots, each on a device of another frame rate) are
# posted and replayed while the board is open, with the service's clock set
# (QUELLMARK_SERVER_CLOCK); then the storage the best hundred take, and, the
# day over, what serving them costs: wrk asks for the ranks 1 to 100 in turn,
# and the service's processor time (from /proc) is divided by the replies.
# SQLite, then a throwaway PostgreSQL 15.
#   bash bench/kept_runs.sh [build dir (build/release)] [seconds of wrk (5)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
secs=${2:-5}
server="$build/quellmark-server"
tool="$build/record_tool"
[ -x "$server" ] && [ -x "$tool" ] || { echo "build $server and $tool first"; exit 1; }
date=2026-12-30
export QL_BOARD="daily:$date"
work=$(mktemp -d /tmp/qlkept.XXXXXX)
source "$root/tests/server/lib/service.sh"
source "$root/tests/server/lib/throwaway_pg.sh"
cleanup() {
  stop_services
  pg_stop
  rm -rf "$work"
}
trap cleanup EXIT

"$tool" bots "$date" 16000 110 >"$work/runs"
# The records' sizes as stored (base64, as posted) and packed (the bytes themselves).
awk '{print length($2)}' "$work/runs" | sort -n >"$work/chars"
while read -r _ record; do printf '%s' "$record" | base64 -d | wc -c; done <"$work/runs" | sort -n >"$work/bytes"
median() { sed -n "$(( ($(wc -l <"$1") + 1) / 2 ))p" "$1"; }
echo "kept runs: $(wc -l <"$work/runs") honest runs of $date; a record is $(median "$work/bytes") bytes packed (median), $(tail -1 "$work/bytes") at most; stored as base64: $(median "$work/chars") characters (median), $(tail -1 "$work/chars") at most"

start() {  # db clock
  QUELLMARK_SERVER_CLOCK=$2 start_service "$work/server.log" --db "$1" --quiet --threads 32 \
    --rate-address 0 --rate-player 0 --per-address 0
  port=$svc_port
}

post_all() {
  local i=0
  while read -r tenths record; do
    i=$((i + 1))
    body=$(printf '{"game":"quellmark","board":"%s","player":"%016x","name":"Kyle %d","score":%d.%d,"version":"dev","meta":"Hill Sprint","replay":"%s"}' \
      "$QL_BOARD" "$i" "$i" $((tenths / 10)) $((tenths % 10)) "$record")
    code=$(curl -sS -o "$work/reply" -w '%{http_code}' -H 'Content-Type: application/json' \
      "http://127.0.0.1:$port/api/scores" -d "$body")
    [ "$code" = 200 ] || { echo "post $i: $code $(cat "$work/reply")"; exit 1; }
  done <"$work/runs"
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$svc_pid/stat"; }

serve() {  # label
  curl -fsS -o /dev/null "http://127.0.0.1:$port/api/run?game=quellmark&board=$QL_BOARD&rank=100"
  local before out after replies
  before=$(cpu_ticks)
  out=$(wrk -t2 -c16 -d"${secs}s" --latency -s "$root/bench/server/get_run.lua" "http://127.0.0.1:$port/")
  after=$(cpu_ticks)
  if echo "$out" | grep -q 'Non-2xx'; then echo "$out"; echo "$1: failed replies"; exit 1; fi
  replies=$(echo "$out" | awk '/requests in/ {print $1}')
  printf '%-9s GET run %9s req/s   p50 %8s   p99 %8s   service CPU %s us a reply\n' "$1" \
    "$(echo "$out" | awk '/Requests\/sec/ {print $2}')" \
    "$(echo "$out" | awk '$1 == "50%" {print $2}')" "$(echo "$out" | awk '$1 == "99%" {print $2}')" \
    "$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$replies" 'BEGIN {printf "%.1f", t / hz / n * 1e6}')"
}

open_clock=${date}T12:00:00Z
over_clock=$(date -u -d "$date + 1 day" +%F)T13:00:00Z

start "$work/scores.sqlite" "$open_clock"
post_all
stop_services
echo "sqlite    kept: $(sqlite3 "$work/scores.sqlite" "SELECT COUNT(*) FROM kept_runs") runs, $(sqlite3 "$work/scores.sqlite" \
  "SELECT SUM(pgsize) FROM dbstat WHERE name IN ('kept_runs', 'kept_runs_day', 'sqlite_autoindex_kept_runs_1')") bytes of pages (table and indexes)"
start "$work/scores.sqlite" "$over_clock"
serve sqlite
stop_services

pg_start 100
start "$pgurl" "$open_clock"
post_all
stop_services
psql -q "$pgurl" -c "VACUUM ANALYZE kept_runs" >/dev/null
echo "postgres  kept: $(psql -tA "$pgurl" -c "SELECT COUNT(*) FROM kept_runs") runs, $(psql -tA "$pgurl" -c \
  "SELECT pg_total_relation_size('kept_runs')") bytes (table, its TOAST and indexes)"
start "$pgurl" "$over_clock"
serve postgres
