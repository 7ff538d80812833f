#!/usr/bin/env bash
# The game runs in a real window under Xvfb for a few seconds and exits cleanly.
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 1; }
xvfb-run -a -s "-screen 0 800x1400x24" "$bin" --window=540x960 --frames=120 -- --fresh
echo "window ok"
