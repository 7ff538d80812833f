#!/usr/bin/env bash
# Installs what the game is missing, builds the release binaries (the game and
# its score service, quellmark-server, beside it) and starts the game. Nothing
# of the browser build is set up, so with the Debian packages in place it needs
# no network. It prints setup's one line (and, on the first build, that it is
# building); the build shows only what the compiler says.
# Extra arguments go to the game (for example --headless --shot=out.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh game
if [ ! -f build/release/build.ninja ]; then
  echo "play: building the game and its service in build/release (a few minutes the first time)"
fi
cmake --preset release >/dev/null
# Ninja's progress goes; its word that there was nothing to do too.
cmake --build --preset release --target quellmark quellmark-server -- --quiet 2>&1 |
  { grep -v '^ninja: no work to do\.$' || true; }
exec ./build/release/quellmark "$@"
