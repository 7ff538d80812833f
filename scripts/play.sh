#!/usr/bin/env bash
# Installs what is missing, builds the release binary and starts the game.
# Extra arguments go to the game (for example --headless --shot=out.png).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quellmark
exec ./build/release/quellmark "$@"
