#!/usr/bin/env bash
# Kills the game with SIGKILL at random moments while it saves (the self-test
# with --selftest-save, which saves every few frames and prints a "saved:"
# line once each save is on disk, or once the next one is for a save merged
# into it), and checks that every save that survives a kill loads and is the
# last one reported on disk or a newer one.
#   kill_save.sh BIN OUT [KILLS [SECONDS]]
# Stops after KILLS kills (200) or SECONDS (45), whichever comes first, and
# fails when fewer than a quarter of the kills fit into the time. KILL_SEED
# repeats a run's moments.
set -uo pipefail
bin=$1
out=$2
kills=${3:-200}
budget=${4:-45}
seed=${KILL_SEED:-$$}
RANDOM=$seed
rm -rf "$out"
mkdir -p "$out/data"
data="$out/data"
history="$out/saved.txt"  # every summary of a save written so far, in order
: >"$history"

# The check loads a copy of the data directory in a normal run of one frame
# (which prints "loaded save: ..." when the save loads); the network goes
# nowhere but a closed loopback port.
check_copy() {
  local dir=$1
  QUELLMARK_DATA_DIR="$dir/data" timeout 60 "$bin" --headless --frames=1 \
    --api=http://127.0.0.1:1 >"$dir/check.txt" 2>"$dir/check_err.txt"
  echo $? >"$dir/check_rc"
}

start=$SECONDS
done_kills=0
checks=0
for ((i = 1; i <= kills; i++)); do
  ((SECONDS - start < budget)) || break
  QUELLMARK_DATA_DIR="$data" "$bin" --headless --selftest --selftest-save >"$out/run.txt" \
    2>"$out/run_err.txt" &
  pid=$!
  # One kill in eight falls into start-up; the others into the saves that
  # follow the first one, a few milliseconds apart.
  if ((RANDOM % 8 == 0)); then
    sleep "0.$(printf %03d $((RANDOM % 150)))"
  else
    for ((w = 0; w < 500; w++)); do
      grep -q '^saved: ' "$out/run.txt" && break
      sleep 0.01
    done
    sleep "0.$(printf %03d $((RANDOM % 120)))"
  fi
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  done_kills=$i
  # A save merged into the next one never reached the disk on its own.
  sed -n '/ (merged into the next save)$/!s/^saved: //p' "$out/run.txt" >>"$history"
  k="$out/kill-$i"
  mkdir -p "$k"
  wc -l <"$history" >"$k/known"  # lines printed up to this kill
  [ -e "$data/save.dat" ] || continue
  cp -a "$data" "$k/data"
  check_copy "$k" &
  checks=$((checks + 1))
  # At most two checks run beside the game.
  (($(jobs -rp | wc -l) < 2)) || wait -n
done
wait
elapsed=$((SECONDS - start))

failures=0
fail() {
  echo "kill $1: $2 (KILL_SEED=$seed)"
  failures=$((failures + 1))
}
for ((i = 1; i <= done_kills; i++)); do
  k="$out/kill-$i"
  known=$(cat "$k/known")
  if [ ! -e "$k/data" ]; then
    ((known == 0)) || fail "$i" "no save.dat after $known reported saves"
    continue
  fi
  loaded=$(sed -n 's/^loaded save: //p' "$k/check.txt" | head -1)
  if [ -z "$loaded" ]; then
    fail "$i" "the surviving save does not load (status $(cat "$k/check_rc")): $(head -3 "$k/check_err.txt")"
    continue
  fi
  ((known > 0)) || continue  # saved before its first line: nothing older exists
  last=$(sed -n "${known}p" "$history")
  [ "$loaded" = "$last" ] && continue
  # Not the last reported save: then a newer one, whose line the kill cut
  # off (it may be of the next job already), and none of the older saves.
  if head -n $((known - 1)) "$history" | grep -qxF -- "$loaded"; then
    fail "$i" "an older save survived: '$loaded', the last reported was '$last'"
  fi
done

echo "kill_save: $done_kills kills in ${elapsed}s, $checks surviving saves loaded and checked," \
  "$(wc -l <"$history") saves reported, $failures failures (KILL_SEED=$seed)"
((failures == 0)) || exit 1
((done_kills * 4 >= kills)) || { echo "only $done_kills of $kills kills fit into ${budget}s"; exit 1; }
# What passed is not kept: each kill leaves a copy of the data directory.
rm -rf "$out"/kill-*
echo "kill_save ok"
