#!/usr/bin/env bash
# The CPU share of a window where nothing moves but the snowfall (a new game,
# nobody at the controls), shown, unmapped (as when minimised or hidden) and
# covered by another window, under Xvfb: the process's CPU time over the
# wall-clock time of each stretch, in percent of one core.
#
#   bench/idle/idle_cpu.sh [BINARY] [SECONDS]     (default build/release/quellmark, 10)
set -euo pipefail
bin=$(realpath "${1:-build/release/quellmark}")
secs=${2:-10}
command -v xvfb-run >/dev/null || { echo "xvfb-run missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
bin=$1 secs=$2 work=$3
QUELLMARK_DATA_DIR="$work/data" "$bin" --window=720x1280 -- --fresh >/dev/null 2>&1 &
pid=$!
wid=""
for _ in $(seq 1 100); do
  wid=$(xdotool search --onlyvisible --name '^Quellmark$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no window" >&2; kill $pid; exit 1; }
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
share() {
  local c0 t0 c1 t1
  c0=$(cpu); t0=$EPOCHREALTIME
  sleep "$secs"
  c1=$(cpu); t1=$EPOCHREALTIME
  awk -v c="$((c1 - c0))" -v hz="$ticks" -v a="$t0" -v b="$t1" \
    'BEGIN { printf "%.1f %% of a core", 100 * c / hz / (b - a) }'
}
sleep 3  # start-up and the first layout are not idle
echo "shown:    $(share)"
xdotool windowunmap "$wid"
sleep 1
echo "unmapped: $(share)"
xdotool windowmap "$wid"
xmessage -geometry 800x1400+0+0 "a window on top" 2>/dev/null &
cover=$!
sleep 1
echo "covered:  $(share)"
kill $cover
kill -TERM $pid
wait $pid
INNER
xvfb-run -a -s "-screen 0 800x1400x24" bash "$work/inner.sh" "$bin" "$secs" "$work"
