#!/usr/bin/env bash
# The window as a desktop user meets it, under Xvfb with a window manager
# (openbox) and driven with xdotool: it has an icon; F11 and Alt+Enter make it
# cover the screen and bring it back; Esc opens the menu and closes it again
# (the screen dims and brightens); while unmapped or covered by another
# window it draws nothing but the game goes on; it refuses a 100x100 size;
# and the next start opens it as it was left, fullscreen, and F11 brings back
# its last size. About 7 s.
set -uo pipefail
bin=$1
out=$2
rm -rf "$out"
mkdir -p "$out/fb"
export QUELLMARK_DATA_DIR="$out/data"
for tool in xvfb-run xdotool xprop xwininfo xmessage openbox python3; do
  command -v $tool >/dev/null || { echo "$tool missing (scripts/setup.sh installs it)"; exit 1; }
done

cat >"$out/drive.sh" <<'INNER'
#!/usr/bin/env bash
set -u
bin=$1 out=$2
fail() { echo "FAIL: $*"; kill "$game" 2>/dev/null; exit 1; }
# A window mapped while openbox is still starting may never be managed: its
# --startup command tells when it is ready.
openbox --startup "touch $out/wm-ready" >"$out/openbox.log" 2>&1 &
for _ in $(seq 1 100); do [ -e "$out/wm-ready" ] && break; sleep 0.05; done
[ -e "$out/wm-ready" ] || fail "openbox did not start"

start() {
  QUELLMARK_FRAME_LOG="$out/frames-$1.log" "$bin" "${@:2}" >>"$out/game.txt" 2>&1 &
  game=$!
  wid=""
  for _ in $(seq 1 100); do
    wid=$(xdotool search --onlyvisible --name '^Quellmark$' 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window"
  sleep 0.5
}
geometry() {
  xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
# Waits up to 3 s for the window's geometry to match a pattern.
wait_geometry() {
  for _ in $(seq 1 30); do
    [[ $(geometry) == $1 ]] && return 0
    sleep 0.1
  done
  fail "$2: geometry $(geometry), want $1"
}
# The mean brightness (0-255) of the window's pixels on Xvfb's screen.
brightness() {
  python3 - "$out/fb/Xvfb_screen0" $(geometry) <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
h = struct.unpack(">25I", data[:100])
size, bpp, stride, ncolors = h[0], h[11], h[12], h[19]
x0, y0, w, h_ = (int(v) for v in sys.argv[2:6])
base = size + 12 * ncolors
total = 0
for y in range(y0, y0 + h_, 4):
    row = data[base + y * stride + x0 * 4: base + y * stride + (x0 + w) * 4]
    total += sum(row[0::16]) + sum(row[1::16]) + sum(row[2::16])
print(total // (3 * ((w + 3) // 4) * ((h_ + 3) // 4)))
PY
}

start first --window=540x960 -- --fresh
xprop -id "$wid" _NET_WM_ICON | head -1 | grep -q 'Icon (128 x 128)' || fail "no _NET_WM_ICON"
windowed=$(geometry)

xdotool key --window "$wid" F11
wait_geometry "0 0 800 1400" "F11"
xdotool key --window "$wid" F11
wait_geometry "$windowed" "F11 again"
xdotool key --window "$wid" alt+Return
wait_geometry "0 0 800 1400" "Alt+Enter"
xdotool key --window "$wid" alt+Return
wait_geometry "$windowed" "Alt+Enter again"

# Waits up to 3 s for the window's brightness to pass a test ($b is the reading).
wait_brightness() {
  for _ in $(seq 1 30); do
    b=$(brightness)
    (($1)) && return 0
    sleep 0.1
  done
  fail "$2 (brightness $b, the plain scene $plain)"
}
sleep 0.3
plain=$(brightness)
xdotool key --window "$wid" Escape
# The menu's light paper covers much of the window, so the whole window darkens only a little.
wait_brightness "b * 100 < plain * 95" "Esc did not open the menu (its dimming sheet)"
xdotool key --window "$wid" Escape
wait_brightness "b * 100 > plain * 97" "Esc did not close the menu"

xdotool windowunmap "$wid"
sleep 1
xdotool windowmap "$wid"
sleep 0.5
# A window over the whole screen covers it just as well.
xmessage -geometry 800x1400+0+0 "a window on top" 2>/dev/null &
cover=$!
sleep 1
kill "$cover"
sleep 0.5

xdotool windowsize "$wid" 100 100
sleep 0.5
read -r _ _ w h <<<"$(geometry)"
((w >= 360 && h >= 640)) || fail "took a size of ${w}x$h"
small="* * $w $h"

xdotool key --window "$wid" F11
wait_geometry "0 0 800 1400" "F11 before closing"
kill -TERM "$game"
wait "$game" || fail "the game ended badly"

start second
wait_geometry "0 0 800 1400" "the next start, left fullscreen"
xdotool key --window "$wid" F11
wait_geometry "$small" "F11 back to the last size"
kill -TERM "$game"
wait "$game" || fail "the second run ended badly"
echo "driven ok"
INNER
chmod +x "$out/drive.sh"
xvfb-run -a -s "-screen 0 800x1400x24 -fbdir $out/fb" "$out/drive.sh" "$bin" "$out" \
  >"$out/drive.txt" 2>&1
status=$?
cat "$out/drive.txt"
[ $status -eq 0 ] || { cat "$out/game.txt"; exit 1; }

# Unmapped for a second, then covered for a second: no frame was shown, but
# the frames went on being processed.
awk '!/^#/ {
    if (seen && $5 - t > 700) {
      gaps++
      printf "%d ms without a frame shown, %d frames processed\n", $5 - t, $1 - n
      if ($1 - n < 20) bad = 1
    }
    n = $1; t = $5; seen = 1
  }
  END { if (gaps != 2 || bad) { print "want two such gaps, each with the frames going on"; exit 1 } }' \
  "$out/frames-first.log" || exit 1
echo "desktop_window ok"
