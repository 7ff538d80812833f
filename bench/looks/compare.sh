#!/usr/bin/env bash
# The look stays the look: stages every job, every screenshot event and the
# five Kyle ranks with two builds of the game on the same seed and compares
# the pictures pixel by pixel (bench/looks/png_diff). Keeps both sets and a
# picture of each difference in OUT.
#
#   bench/looks/compare.sh OLD_QUELLMARK NEW_QUELLMARK OUT [extra switches...]
set -u
old=${1:?usage: compare.sh OLD NEW OUT [switches]}
new=${2:?usage: compare.sh OLD NEW OUT [switches]}
out=${3:?usage: compare.sh OLD NEW OUT [switches]}
shift 3
diff_tool=$(dirname "$new")/png_diff
[[ -x $diff_tool ]] || { echo "missing $diff_tool" >&2; exit 1; }
mkdir -p "$out/old" "$out/new" "$out/diff"
export QUELLMARK_SEED=${QUELLMARK_SEED:-7}
stage() {  # bin dir name switches...
  local bin=$1 dir=$2 name=$3
  shift 3
  QUELLMARK_DATA_DIR=$(mktemp -d) timeout 60 "$bin" --headless --shot="$dir/$name.png" "$@" \
    >/dev/null 2>&1 || echo "$name: $bin failed"
}
names=()
for n in 0 1 2 3 4 5 6 7; do
  for b in old new; do stage "${!b}" "$out/$b" "job$n" --shot-job=$n "$@"; done
  names+=("job$n")
done
for e in call feedback blizzard sunny daily board hint dave avalanche broken gold ending heat menu \
  book update watch yesterday histogram days; do
  for b in old new; do
    stage "${!b}" "$out/$b" "event-$e" --shot-event=$e --shot-job=2 --shot-tool=3 --shot-kyles=6 "$@"
  done
  names+=("event-$e")
done
for r in 0 1 2 3 4; do
  for b in old new; do
    stage "${!b}" "$out/$b" "rank$r" --shot-job=7 --shot-tool=8 --shot-kyles=12 --shot-rank=$r \
      --globe=2 --touch "$@"
  done
  names+=("rank$r")
done
for name in "${names[@]}"; do
  echo "$name: $("$diff_tool" "$out/old/$name.png" "$out/new/$name.png" "$out/diff/$name.png")"
done
