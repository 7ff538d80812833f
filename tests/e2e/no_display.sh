#!/usr/bin/env bash
# Without --headless and without a display the game says so and exits 1.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 "$bin" 2>"$out/err.txt" >/dev/null
status=$?
[ $status -eq 1 ] || { echo "exit status $status, want 1"; exit 1; }
grep -q "no display" "$out/err.txt" || { echo "no message on stderr"; cat "$out/err.txt"; exit 1; }
echo "no_display ok"
