#!/usr/bin/env bash
# The tree as the README describes it: each of its folders has a row in the
# README's table of folders and each row a folder; the scripts under scripts/
# and bench/ run by their names; and setting up for the game alone, with its
# packages in place, installs nothing, reaches for no network tool (apt, npm,
# emscripten) and says so in one line.
set -uo pipefail
out=$2
src="$(cd "$(dirname "$0")/../.." && pwd)"
readme="$src/README.md"
fail() {
  echo "$*"
  exit 1
}
rm -rf "$out"
mkdir -p "$out"

# The folders: those of the files git keeps, or, outside a clone, those on disk.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$src" ls-files >"$out/files.txt"
else
  (cd "$src" && find . -path ./build -prune -o -name node_modules -prune -o -type f -print |
    sed 's|^\./||') >"$out/files.txt"
fi
# A top-level folder, or platform/ and the folder in it.
sed -n 's|^\(platform/[^/]*\)/.*|\1/|p; s|^\([^/]*\)/.*|\1/|p' "$out/files.txt" |
  grep -v '^platform/$' | sort -u >"$out/tree.txt"
sed -n '/^## Layout of the tree/,/^Presets:/p' "$readme" | grep -o '^| `[^`]*/`' |
  sed 's/^| `//; s/`$//' | sort -u >"$out/rows.txt"
[ -s "$out/rows.txt" ] || fail "the README's table of folders was not found"
if ! diff "$out/rows.txt" "$out/tree.txt" >"$out/layout.diff"; then
  echo "the README's table of folders (<) and the tree (>) differ:"
  grep '^[<>]' "$out/layout.diff"
  exit 1
fi

for f in "$src"/scripts/*.sh $(cd "$src" && find bench -name '*.sh' | sed "s|^|$src/|"); do
  [ -x "$f" ] || fail "${f#"$src"/} cannot be run by its name (no run bit)"
done

# Every tool that could fetch something leaves a line and fails.
trip="$out/tripwires"
mkdir -p "$trip"
for tool in apt-get apt npm npx emcc emar dpkg-source curl wget; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called.txt"\nexit 1\n' "$tool" "$out" >"$trip/$tool"
  chmod +x "$trip/$tool"
done
PATH="$trip:$PATH" bash "$src/scripts/setup.sh" game >"$out/setup.txt" 2>&1
status=$?
[ ! -s "$out/called.txt" ] || fail "setup.sh game called: $(cat "$out/called.txt")"
[ $status -eq 0 ] || fail "setup.sh game: exit status $status: $(cat "$out/setup.txt")"
[ "$(wc -l <"$out/setup.txt")" -eq 1 ] || fail "setup.sh game printed: $(cat "$out/setup.txt")"
grep -q '^setup: nothing to install: ' "$out/setup.txt" || fail "setup.sh game: $(cat "$out/setup.txt")"
echo "tree and setup ok: $(wc -l <"$out/rows.txt") folders; $(cat "$out/setup.txt")"
