#!/usr/bin/env bash
# A window run with QUELLMARK_FRAME_LOG writes one line per frame: the frame
# number, its update, draw and present milliseconds and when it was shown.
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"
log="$out/frames.log"
rm -f "$log"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 1; }
before=$(date +%s%3N)
QUELLMARK_FRAME_LOG="$log" xvfb-run -a -s "-screen 0 800x1400x24" "$bin" --window=540x960 \
  --frames=30 -- --fresh
after=$(date +%s%3N)
[ "$(head -1 "$log")" = "# frame update_ms draw_ms present_ms shown_unix_ms" ] ||
  { echo "no header"; exit 1; }
awk -v lo="$before" -v hi="$after" '
  !/^#/ {
    n++
    if (NF != 5 || $1 != n) { print "bad line " NR ": " $0; bad = 1 }
    for (i = 2; i <= 4; i++) if ($i !~ /^[0-9]+\.[0-9]+$/ || $i > 10000) { print "bad time " NR ": " $0; bad = 1 }
    if ($5 < lo || $5 > hi) { print "shown outside the run " NR ": " $0; bad = 1 }
  }
  END { if (n != 30) { print n " frames logged"; bad = 1 } exit bad }' "$log"
echo "frame_log ok"
