#!/usr/bin/env bash
# Pictures drawn ahead in bands of rows on the drawing threads (the
# background, the figures and the HUD's pictures) come out as drawn in turn
# on one thread, byte for byte: the busiest stagings at the phone's size and
# at twice it, where the background's bands fall elsewhere. (A screenshot's
# frame itself is drawn straight; SceneFrame's tests cover banded frames.)
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_SEED=7

shot() {  # name, threads, then switches
  local name=$1 threads=$2
  shift 2
  QUELLMARK_DATA_DIR=$(mktemp -d "$out/data.XXXXXX") QUELLMARK_DRAW_THREADS=$threads \
    "$bin" --headless --shot="$out/$name.png" "$@" >/dev/null
}

stagings=(
  "--shot-job=7"
  "--shot-job=7 --shot-tool=8 --shot-kyles=12 --shot-rank=2 --globe=2 --touch"
  "--shot-job=7 --globe=3 --shot-tool=8 --shot-kyles=40 --shot-rank=4 --shot-event=gold"
)
n=0
for size in 720x1280 1440x2560; do
  for staging in "${stagings[@]}"; do
    n=$((n + 1))
    # shellcheck disable=SC2086  # the staging's switches, one word each
    shot "turn$n" 0 --window=$size $staging
    # shellcheck disable=SC2086
    shot "bands$n" 3 --window=$size $staging
    cmp -s "$out/turn$n.png" "$out/bands$n.png" ||
      { echo "$size $staging: banded picture differs"; exit 1; }
  done
done
echo "banded_shots ok"
