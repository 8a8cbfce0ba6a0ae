#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
build_dir="${ZV_TEST_BUILD_DIR:-build-asan}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

# The process-wide random generator, the certificate-store lock and a store shared by validating and
# changing threads: their threaded tests also run under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_TSAN=ON -DZV_SANITIZE=OFF -DZV_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan --target CryptoTests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" build-tsan/bin/CryptoTests \
    --gtest_filter='GlobalRandomThreads.*:SharedResourceThreads.*:CertStorageThreads.*'

# Secure handlers of several threads share the trusted certificates of the API transport.
cmake --build build-tsan --target TlsTests
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}" build-tsan/bin/TlsTests --gtest_filter='ApiTransportThreads.*'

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

# Every parser of outside input under libFuzzer: the seed corpora replayed, then each target for 20 s.
bash scripts/fuzz.sh --ci
