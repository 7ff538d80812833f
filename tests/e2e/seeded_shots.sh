#!/usr/bin/env bash
# With --seed= a screenshot run is repeatable: the same switches and seed give
# the same PNG byte for byte; another seed gives another picture.
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
export QUELLMARK_DATA_DIR="$out/data"

shot() {  # name, then switches
  local name=$1
  shift
  "$bin" --headless --shot="$out/$name.png" "$@" >/dev/null
}

for event in "" blizzard avalanche dave; do
  args=(--shot-job=3)
  [ -n "$event" ] && args+=(--shot-event="$event")
  shot "a$event" --seed=42 "${args[@]}"
  shot "b$event" --seed=42 "${args[@]}"
  cmp -s "$out/a$event.png" "$out/b$event.png" || { echo "seed 42 '$event': pictures differ"; exit 1; }
done
shot other --seed=43 --shot-job=3
if cmp -s "$out/a.png" "$out/other.png"; then echo "seeds 42 and 43 drew the same picture"; exit 1; fi
echo "seeded_shots ok"
