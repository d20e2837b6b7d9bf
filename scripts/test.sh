#!/usr/bin/env bash
# The whole test run, as CI does it: install what is missing, build everything, start a headless desktop
# (X, D-Bus, PulseAudio, keyring, notifications) and run every test under CTest.
#   scripts/test.sh              # all tests
#   scripts/test.sh -L deps      # extra arguments go to ctest
# Then the same tests, less those listed at SANITIZE_EXCLUDE, run once more in an AddressSanitizer +
# UndefinedBehaviorSanitizer build (leaks too); the script fails when either run fails.
# VORNIC_BUILD_DIR picks another build folder (default: build), VORNIC_SANITIZE_BUILD_DIR the sanitized
# one (default: build-asan); VORNIC_SANITIZE_RUN=0 skips the sanitized run.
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
main_log=$(mktemp /tmp/vornic-test.XXXXXX)
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS" --timeout 600 "$@" | tee "$main_log" || status=$?
echo "test: tests took $((SECONDS - start)) s"

[ "${VORNIC_SANITIZE_RUN:-1}" = 1 ] || { rm -f "$main_log"; exit "$status"; }

# Not run sanitized: the page tests (label ui: a browser and WebKit's web process, none of it our code), and
# the fault-handler test, which expects a plain SIGSEGV death where AddressSanitizer reports the signal itself.
SANITIZE_EXCLUDE_LABELS='^ui$'
SANITIZE_EXCLUDE='^DiagHome\.FatalSignalIsLoggedThenPassedOnToThePreviousHandler$'
SAN_DIR=${VORNIC_SANITIZE_BUILD_DIR:-build-asan}
echo "test: configuring $SAN_DIR (AddressSanitizer + UndefinedBehaviorSanitizer)"
san_start=$SECONDS
san_status=0
cmake -S . -B "$SAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIC_SANITIZE=ON >/dev/null || san_status=$?
if [ "$san_status" = 0 ]; then
  cmake --build "$SAN_DIR" -j"$JOBS" || san_status=$?
fi
echo "test: sanitizer build took $((SECONDS - san_start)) s"
san_log=$(mktemp /tmp/vornic-test.XXXXXX)
if [ "$san_status" = 0 ]; then
  # A fresh desktop: the first run may have left sinks, keyring items or notifications behind.
  desktop_env_down
  desktop_env_up
  run_start=$SECONDS
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$ROOT/scripts/ubsan-suppressions.txt \
    LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan-suppressions.txt \
    ctest --test-dir "$SAN_DIR" --output-on-failure -j"$JOBS" --timeout 600 \
    -LE "$SANITIZE_EXCLUDE_LABELS" -E "$SANITIZE_EXCLUDE" | tee "$san_log" || san_status=$?
  echo "test: sanitizer tests took $((SECONDS - run_start)) s"
fi
echo "test: sanitizer run added $((SECONDS - san_start)) s"

echo
echo "test: main run:"
sed -n '/tests passed, /,$p' "$main_log"
san_summary=$(grep -o '[0-9]*% tests passed, [0-9]* tests failed out of [0-9]*' "$san_log" || true)
if [[ $san_summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
  echo "test: sanitizer run: $((BASH_REMATCH[2] - BASH_REMATCH[1])) passed, ${BASH_REMATCH[1]} failed"
  sed -n '/The following tests FAILED/,$p' "$san_log"
else
  echo "test: sanitizer run: did not complete (exit $san_status)"
fi
rm -f "$main_log" "$san_log"
if [ "$status" = 0 ] && [ "$san_status" != 0 ]; then
  status=$san_status
fi
exit "$status"
