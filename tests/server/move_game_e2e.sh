#!/usr/bin/env bash
# A game moves from one device's data folder to another's through the real
# service on loopback: the code the first gets brings the second its cash,
# job, tools and crew, and its player's id and name; the game it replaces is
# kept beside it. A used, a wrong and an unreachable code change nothing.
set -euo pipefail
server=$1
game=$2
out=$3
rm -rf "$out"
mkdir -p "$out/a" "$out/b"

source "$(dirname "$0")/lib/service.sh"
start_service "$out/server.log" --db "$out/scores.sqlite"
api="http://127.0.0.1:$svc_port"

# Device A: a game played for a few minutes of game time, saved as it goes.
QUELLMARK_DATA_DIR="$out/a" "$game" --headless --selftest --selftest-save --seed=3 --frames=30000 \
  >"$out/a-play.txt" 2>&1 || true
[ -s "$out/a/save.dat" ] || { tail -5 "$out/a-play.txt"; echo "device A saved nothing"; exit 1; }
# Device B: a game of its own, which the moved one replaces.
QUELLMARK_DATA_DIR="$out/b" "$game" --headless --selftest --selftest-save --seed=4 --frames=600 \
  >"$out/b-play.txt" 2>&1 || true

QUELLMARK_DATA_DIR="$out/a" "$game" --headless --move-out --api="$api" >"$out/a-out.txt" 2>&1 || {
  cat "$out/a-out.txt"; echo "device A got no code"; exit 1; }
code=$(sed -n 's/^TRANSFER CODE \([0-9A-Z-]*\)$/\1/p' "$out/a-out.txt")
[[ $code =~ ^[0-9A-Z]{4}-[0-9A-Z]{4}-[0-9A-Z]{2}$ ]] || { cat "$out/a-out.txt"; exit 1; }
summary=$(sed -n 's/^TRANSFER OUT //p' "$out/a-out.txt")
[[ $summary == *" kyles="[1-9]* ]] || { cat "$out/a-out.txt"; echo "device A's game has no crew"; exit 1; }
loaded=$(sed -n 's/^loaded save: //p' "$out/a-out.txt")
player=$(sed -n 's/.*"player":"\([0-9a-f]*\)".*/\1/p' "$out/a/daily.dat")

# Typed on device B in lower case without its dashes.
typed=$(echo "$code" | tr -d - | tr A-Z a-z)
QUELLMARK_DATA_DIR="$out/b" "$game" --headless --move-in="$typed" --api="$api" >"$out/b-in.txt" 2>&1 || {
  cat "$out/b-in.txt"; echo "device B took no game"; exit 1; }
line=$(grep '^TRANSFER IN ' "$out/b-in.txt") || { cat "$out/b-in.txt"; exit 1; }
[[ $line == "TRANSFER IN $summary kept save.dat.replaced-"* ]] || {
  echo "moved: $line"; echo "from:  $summary"; exit 1; }
# The service's log names the request, never the code.
grep -qF "POST /api/transfer/- 200" "$out/server.log" && ! grep -qF "${code%%-*}" "$out/server.log" || {
  echo "the log is not as it should be"; cat "$out/server.log"; exit 1; }
# B's own game is kept beside it, and comes back when put back as save.dat.
own=$(sed -n 's/^loaded save: //p' "$out/b-in.txt" | head -1)
kept=$(ls "$out/b" | grep '^save.dat.replaced-')
mkdir -p "$out/back"
cp "$out/b/$kept" "$out/back/save.dat"
QUELLMARK_DATA_DIR="$out/back" "$game" --headless --frames=2 >"$out/back.txt" 2>&1
grep -qF "loaded save: $own" "$out/back.txt" || { cat "$out/back.txt"; echo "not B's own: $own"; exit 1; }
grep -qF "\"player\":\"$player\"" "$out/b/daily.dat" || { cat "$out/b/daily.dat"; exit 1; }
# Started again, device B plays the moved game.
QUELLMARK_DATA_DIR="$out/b" "$game" --headless --frames=2 >"$out/b-again.txt" 2>&1
grep -qF "loaded save: $loaded" "$out/b-again.txt" || { cat "$out/b-again.txt"; exit 1; }

# A used code, a wrong one and a service that is not there: each says so and changes nothing.
cp "$out/b/save.dat" "$out/b-moved.dat"
for c in "$code:No game waits under that code" "ABCD-EFGH-JK:No game waits under that code" \
  "ABC:A code is 10 letters and digits"; do
  QUELLMARK_DATA_DIR="$out/b" "$game" --headless --move-in="${c%%:*}" --api="$api" >"$out/b-bad.txt" 2>&1 &&
    { cat "$out/b-bad.txt"; echo "a bad code moved a game"; exit 1; }
  grep -qF "TRANSFER FAILED ${c#*:}" "$out/b-bad.txt" || { cat "$out/b-bad.txt"; exit 1; }
done
stop_services
QUELLMARK_DATA_DIR="$out/b" "$game" --headless --move-in="$code" --api="$api" >"$out/b-bad.txt" 2>&1 &&
  { echo "moved with no service"; exit 1; }
grep -qF "TRANSFER FAILED Couldn't reach the server" "$out/b-bad.txt" || { cat "$out/b-bad.txt"; exit 1; }
cmp "$out/b/save.dat" "$out/b-moved.dat" || { echo "a failed move changed the save"; exit 1; }
echo "move e2e ok ($summary)"
