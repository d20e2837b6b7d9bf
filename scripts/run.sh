#!/usr/bin/env bash
# Builds Vornic and starts the desktop application. Extra arguments go to vornic-desktop.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD_DIR=${VORNIC_BUILD_DIR:-build}

bash "$ROOT/scripts/setup.sh"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)"

APP=$BUILD_DIR/desktop/app/vornic-desktop
if [ ! -x "$APP" ]; then
  echo "run: the application is not built yet ($APP does not exist)."
  echo "run: build it with: cmake -S . -B $BUILD_DIR -G Ninja && cmake --build $BUILD_DIR -j\$(nproc)"
  exit 1
fi
exec "$APP" "$@"
