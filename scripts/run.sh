#!/usr/bin/env bash
# Builds Vornic and starts the desktop application. Extra arguments go to vornic-desktop.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD_DIR=${VORNIC_BUILD_DIR:-build}

bash "$ROOT/scripts/setup.sh"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The program and the capture program it starts; the tests are scripts/test.sh's.
cmake --build "$BUILD_DIR" -j"$(nproc)" --target vornic-desktop
exec "$BUILD_DIR/desktop/app/vornic-desktop" "$@"
