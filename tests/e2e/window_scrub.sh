#!/usr/bin/env bash
# In a real window under Xvfb, a mouse drag across the snow removes snow and
# raises the cash; the game saves when asked to close, and a headless start
# reads that save back.
set -uo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"
rm -rf "$QUELLMARK_DATA_DIR"
command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool missing"; exit 1; }

cat >"$out/drive.sh" <<'INNER'
#!/usr/bin/env bash
set -u
"$1" --window=540x960 -- --fresh &
pid=$!
wid=""
for _ in $(seq 1 100); do
  wid=$(xdotool search --name '^Quellmark$' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no window"; kill $pid; exit 1; }
sleep 0.5
for row in 690 720 750; do
  xdotool mousemove --window "$wid" 40 $row mousedown 1
  for x in $(seq 40 20 500); do
    xdotool mousemove --window "$wid" $x $row
    sleep 0.01
  done
  xdotool mouseup 1
done
sleep 0.3
kill -TERM $pid
wait $pid
INNER
chmod +x "$out/drive.sh"
xvfb-run -a -s "-screen 0 800x1400x24" "$out/drive.sh" "$bin" >"$out/window.txt" 2>&1 || {
  cat "$out/window.txt"; exit 1; }
[ -e "$QUELLMARK_DATA_DIR/save.dat" ] || { echo "no save after closing"; cat "$out/window.txt"; exit 1; }
line=$("$bin" --headless --frames=1 | grep '^loaded save:')
echo "$line"
cash=$(echo "$line" | sed -n 's/.*cash=\([0-9.]*\).*/\1/p')
cleared=$(echo "$line" | sed -n 's/.*cleared=\([0-9.]*\)%.*/\1/p')
awk -v c="$cash" -v p="$cleared" 'BEGIN { exit !(c > 0 && p > 0) }' || {
  echo "the drag removed no snow or earned nothing"; exit 1; }
echo "window_scrub ok"
