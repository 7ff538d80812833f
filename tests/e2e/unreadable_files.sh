#!/usr/bin/env bash
# A good save.dat and daily.dat that the game may not read (mode 000) are not
# damaged: the game says it can't read them, plays without writing over them
# (an autosave comes and goes), moves nothing aside, and once they can be
# read again the next start loads the same game and the same player id.
# Run as root, the game runs as the user nobody, for whom mode 000 means
# what it means to a player.
set -euo pipefail
bin=$1
out=$2
rm -rf "$out"
mkdir -p "$out/data" "$out/home"
data="$out/data"

as_player() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$out/home" QUELLMARK_DATA_DIR="$data" "$@"
  else
    QUELLMARK_DATA_DIR="$data" "$@"
  fi
}
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$out"
  as_player "$bin" --version >/dev/null 2>&1 || {
    echo "skipped: the user nobody cannot run $bin"; exit 0; }
fi
api=--api=http://127.0.0.1:1  # the version question goes nowhere

# One autosave (after 10 s of frames) makes the save; the id is made at start.
as_player "$bin" --headless --frames=610 "$api" >"$out/first.txt" 2>"$out/first.err"
[ -s "$data/save.dat" ] && [ -s "$data/daily.dat" ] || { ls -la "$data"; echo "no files made"; exit 1; }
sums=$(cd "$data" && sha256sum save.dat daily.dat)
listing=$(ls "$data")
chmod 000 "$data/save.dat" "$data/daily.dat"

as_player "$bin" --headless --frames=700 "$api" >"$out/denied.txt" 2>"$out/denied.err" || {
  cat "$out/denied.err"; echo "the game failed"; exit 1; }
grep -q "can't read save.dat in .*: permission denied" "$out/denied.err" || {
  cat "$out/denied.err"; echo "not told about the save"; exit 1; }
grep -q "can't read daily.dat in .*: permission denied" "$out/denied.err" || {
  cat "$out/denied.err"; echo "not told about the daily file"; exit 1; }
[ "$(ls "$data")" = "$listing" ] || { ls -la "$data"; echo "files were added or moved"; exit 1; }
[ "$(stat -c %a "$data/save.dat") $(stat -c %a "$data/daily.dat")" = "0 0" ] || {
  ls -la "$data"; echo "modes changed"; exit 1; }
chmod 600 "$data/save.dat" "$data/daily.dat"
[ "$(cd "$data" && sha256sum save.dat daily.dat)" = "$sums" ] || { echo "written over"; exit 1; }

# Readable again: the same game and the same player.
as_player "$bin" --headless --frames=1 "$api" >"$out/again.txt" 2>"$out/again.err"
grep -q '^loaded save: ' "$out/again.txt" || { cat "$out/again.txt" "$out/again.err"; exit 1; }
[ "$(cd "$data" && sha256sum daily.dat)" = "$(echo "$sums" | grep daily.dat)" ] || {
  echo "daily.dat changed"; exit 1; }
echo "unreadable files ok"
