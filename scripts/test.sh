#!/usr/bin/env bash
# The whole test run, as CI does it: install what is missing, build everything, start a headless desktop
# (X, D-Bus, PulseAudio, keyring, notifications) and run every test under CTest.
#   scripts/test.sh              # all tests
#   scripts/test.sh -L deps      # extra arguments go to ctest
# VORNIC_BUILD_DIR picks another build folder (default: build).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD_DIR=${VORNIC_BUILD_DIR:-build}
JOBS=$(nproc)

bash "$ROOT/scripts/setup.sh"

echo "test: configuring $BUILD_DIR"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "test: building with $JOBS jobs"
start=$SECONDS
cmake --build "$BUILD_DIR" -j"$JOBS"
echo "test: build took $((SECONDS - start)) s"

# shellcheck source=scripts/desktop-env.sh
source "$ROOT/scripts/desktop-env.sh"
trap desktop_env_down EXIT
desktop_env_up

echo "test: running tests"
start=$SECONDS
# A hung test fails on its own after 10 minutes rather than eating the whole CI budget.
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS" --timeout 600 "$@" || status=$?
echo "test: tests took $((SECONDS - start)) s"
exit "$status"
