#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# No folder includes from a folder above it (the layers are the library dependencies in CMake).
python3 scripts/check-layers
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
build_dir="${ZV_TEST_BUILD_DIR:-build-asan}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

# Times on pages and in the watch list cross time zones: the application tests also run with the
# machine in UTC and in the marketplaces' own zone, side by side (every test keeps to its own
# scratch directory and ports).
zone_runs=()
for zone in UTC Europe/Berlin; do
  zone_log="$(cd "$build_dir" && pwd)/AppTests-${zone//\//-}.log"
  (cd "$build_dir/src" && TZ="$zone" ../bin/AppTests --gtest_brief=1 >"$zone_log" 2>&1 ||
    { cat "$zone_log"; echo "AppTests failed with TZ=$zone"; exit 1; }) &
  zone_runs+=($!)
done
for run in "${zone_runs[@]}"; do wait "$run"; done

# What the update client may not do as an ordinary user is only seen as one (root may write
# anywhere, so those tests skip as root): as root, they run once more as nobody, from a copy of the
# test program that user may read.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  unprivileged="$(mktemp -d)"
  cp "$build_dir/bin/PatchTests" "$unprivileged/"
  chmod -R a+rX "$unprivileged"
  (cd "$unprivileged" && setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
    env PATH="$PATH" QT_QPA_PLATFORM="$QT_QPA_PLATFORM" ASAN_OPTIONS="$ASAN_OPTIONS" \
    LSAN_OPTIONS="$LSAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" TMPDIR=/tmp \
    ./PatchTests --gtest_brief=1 --gtest_filter='UpdateCheck.*')
  rm -rf "$unprivileged"
fi

# Timing faults show on a busy machine: the thread-heavy suites run again while every core is taken
# by a CPU hog (ZV_STRESS=0 leaves this out).
if [ "${ZV_STRESS:-1}" != 0 ] && command -v stress-ng >/dev/null; then
  stress-ng --cpu "$(nproc)" --quiet &
  hog=$!
  trap 'kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null' EXIT
  ctest --test-dir "$build_dir" --output-on-failure -j 4 -R '^(AppTests|ThreadsTests|PatchTests|UpdaterTests)$'
  kill "$hog"
  wait "$hog" 2>/dev/null || true
  trap - EXIT
fi

# The process-wide random generator, the certificate-store lock and a store shared by validating and
# changing threads: their threaded tests also run under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_TSAN=ON -DZV_SANITIZE=OFF -DZV_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan --target CryptoTests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" build-tsan/bin/CryptoTests \
    --gtest_filter='GlobalRandomThreads.*:SharedResourceThreads.*:CertStorageThreads.*'

# Secure handlers of several threads share the trusted certificates of the API transport.
cmake --build build-tsan --target ThreadsTests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" build-tsan/bin/ThreadsTests --gtest_filter='ApiTransportThreads.*'

# Page parsers of one marketplace run side by side in the worker threads.
cmake --build build-tsan --target ParserTests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" build-tsan/bin/ParserTests --gtest_filter='ParserThreads.*'

# Worker threads and their road to the GUI thread.
cmake --build build-tsan --target SharedTests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" build-tsan/bin/SharedTests --gtest_filter='ThreadTest.*'

# Thread handlers: searches, bargain searches, price comparisons and the watch-list updater with their
# workers, and the queue of articles added while busy (on the hand-drained GUI queue: Qt's own locks
# are not instrumented).
cmake --build build-tsan --target ThreadsTests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" build-tsan/bin/ThreadsTests \
    --gtest_filter='SearchHandler.*:BargainSearch.*:PriceCompare.*:WatchList.*:RemiderQueueThreads.*:ApiHandler.*:ApiWatchList.*:WorkerStartFailure.*-*Qt*'

# The update download's worker and its progress dialog. Qt paints with a thread pool of its own whose
# locks the race detector cannot see (Qt is not instrumented): reports from inside Qt's own modules
# are left out, every access of this program's code is still checked.
cmake --build build-tsan --target PatchTests
(cd build-tsan/Patch && TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}:ignore_noninstrumented_modules=1" ../bin/PatchTests \
    --gtest_filter='UpdateDownload.*:UpdateProgress.*:UpdateCheck.ThreadedCheckEndsInTheGuiThread:UpdateCheckEnd.*')

# Every parser of outside input under libFuzzer: the seed corpora replayed, then each target for 20 s.
bash scripts/fuzz.sh --ci
