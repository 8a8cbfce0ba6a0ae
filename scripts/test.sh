#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# No folder includes from or links a folder above it (the layers are a table in the script), and the
# script itself judges plain and relative includes rightly.
python3 scripts/check-layers
python3 scripts/tests/check_layers_test.py
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
build_dir="${ZV_TEST_BUILD_DIR:-build-asan}"
jobs="$(nproc)"

# Each phase's wall time is printed when the next one begins, and all of them again at the end.
phase_name=""
phase_start=$SECONDS
phase_times=()
phase() {
  if [ -n "$phase_name" ]; then
    phase_times+=("$(printf '%-26s %4d s' "$phase_name" $((SECONDS - phase_start)))")
    echo "== $phase_name: $((SECONDS - phase_start)) s"
  fi
  phase_name=$1
  phase_start=$SECONDS
  [ -z "$phase_name" ] || echo "== $phase_name"
}

# Everything is built first, each build on every core; the tests then run on a machine that is not
# also compiling.
phase "ASan build"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=ON -DZV_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir"
phase "TSan build"
tsan_suites=(CryptoTests ThreadsTests ParserTests SharedTests PatchTests)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_TSAN=ON -DZV_SANITIZE=OFF -DZV_BUILD_TESTS=ON >/dev/null
cmake --build build-tsan --target "${tsan_suites[@]}"
phase "fuzz build"
bash scripts/fuzz.sh --build-only

# The long test programs are split into shards (cmake/Zandrovik.cmake), so ctest spreads them over
# the cores. Times on pages and in the watch list cross time zones: the application tests also run
# with the machine in UTC and in the marketplaces' own zone, as entries of this same run (every test
# keeps to its own scratch directory and ports).
phase "ctest (with TZ runs)"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

# What the update client may not do as an ordinary user is only seen as one (root may write
# anywhere, so those tests skip as root): as root, they run once more as nobody. The checkout may lie
# where nobody cannot enter (a clone under a directory of mode 0700), so that user gets a readable
# copy of everything the run reads: the test program, its test data and the leak suppressions, and
# is told that the copy is its build and its project.
# A machine whose root directory only root may enter lets nobody run no program at all; there the
# phase cannot run, and says so.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1 &&
  ! setpriv --reuid=nobody --regid=nogroup --clear-groups /bin/true 2>/dev/null; then
  echo "== as nobody: left out, the user nobody cannot run programs on this machine (/ is $(stat -c %a /))"
elif [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  phase "as nobody"
  unprivileged="$(mktemp -d)"
  mkdir -p "$unprivileged/bin" "$unprivileged/source/Patch/tests" "$unprivileged/source/.ci"
  cp "$build_dir/bin/PatchTests" "$unprivileged/bin/"
  cp -R Patch/tests/data "$unprivileged/source/Patch/tests/"
  cp .ci/lsan.supp "$unprivileged/source/.ci/"
  chmod -R a+rX "$unprivileged"
  (cd "$unprivileged" && setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env \
    env PATH="$PATH" QT_QPA_PLATFORM="$QT_QPA_PLATFORM" ASAN_OPTIONS="$ASAN_OPTIONS" \
    LSAN_OPTIONS="${LSAN_OPTIONS//"$PWD/.ci/"/$unprivileged/source/.ci/}" UBSAN_OPTIONS="$UBSAN_OPTIONS" TMPDIR=/tmp \
    ZV_TEST_BIN_DIR="$unprivileged/bin" ZV_TEST_SOURCE_DIR="$unprivileged/source" \
    ./bin/PatchTests --gtest_brief=1 --gtest_filter='UpdateCheck.*')
  rm -rf "$unprivileged"
fi

# Timing faults show on a busy machine: the thread-heavy suites run again while every core is taken
# by a CPU hog (ZV_STRESS=0 leaves this out).
if [ "${ZV_STRESS:-1}" != 0 ] && command -v stress-ng >/dev/null; then
  phase "stress"
  stress-ng --cpu "$jobs" --quiet &
  hog=$!
  trap 'kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null' EXIT
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -L '^(AppTests|ThreadsTests|PatchTests|UpdaterTests)$'
  kill "$hog"
  wait "$hog" 2>/dev/null || true
  trap - EXIT
fi

# Threaded tests under ThreadSanitizer, all suites side by side, each with its own log:
# - the process-wide random generator, the certificate-store lock and a store shared by validating
#   and changing threads;
# - secure handlers of several threads sharing the trusted certificates of the API transport;
# - page parsers of one marketplace side by side in the worker threads;
# - worker threads and their road to the GUI thread;
# - thread handlers: searches, bargain searches, price comparisons and the watch-list updater with
#   their workers, and the queue of articles added while busy (on the hand-drained GUI queue: Qt's
#   own locks are not instrumented);
# - the update download's worker and its progress dialog. Qt paints with a thread pool of its own
#   whose locks the race detector cannot see (Qt is not instrumented): reports from inside Qt's own
#   modules are left out there, every access of this program's code is still checked.
# The C library's time-zone state is locked inside the library where the detector cannot see it
# (.ci/tsan.supp).
phase "TSan runs"
tsan="${TSAN_OPTIONS:-halt_on_error=1:suppressions=$PWD/.ci/tsan.supp}"
tsan_runs=(
  "Crypto|crypto|$tsan|CryptoTests|GlobalRandomThreads.*:SharedResourceThreads.*:CertStorageThreads.*"
  "ApiTransport|Threads|$tsan|ThreadsTests|ApiTransportThreads.*"
  "Parser|Parser|$tsan|ParserTests|ParserThreads.*"
  "Shared|Shared|$tsan|SharedTests|ThreadTest.*:IdIOHandlerLookup.*"
  "Handlers|Threads|$tsan|ThreadsTests|SearchHandler.*:BargainSearch.*:PriceCompare.*:WatchList.*:RemiderQueueThreads.*:ApiHandler.*:ApiWatchList.*:WorkerStartFailure.*:EveryWorker/WorkerCancel.*-*Qt*"
  "Patch|Patch|$tsan:ignore_noninstrumented_modules=1|PatchTests|UpdateDownload.*:UpdateProgress.*:UpdateCheck.ThreadedCheckEndsInTheGuiThread:UpdateCheckEnd.*"
)
tsan_logs="$(cd build-tsan && pwd)/logs"
mkdir -p "$tsan_logs"
tsan_pids=()
for run in "${tsan_runs[@]}"; do
  IFS='|' read -r name dir options program filter <<<"$run"
  (cd "build-tsan/$dir" && TSAN_OPTIONS="$options" "../bin/$program" --gtest_brief=1 --gtest_filter="$filter" \
    >"$tsan_logs/$name.log" 2>&1) &
  tsan_pids+=("$!")
done
tsan_failed=()
for i in "${!tsan_runs[@]}"; do
  name="${tsan_runs[$i]%%|*}"
  if ! wait "${tsan_pids[$i]}"; then
    tsan_failed+=("$name")
    cat "$tsan_logs/$name.log"
  fi
done
if [ ${#tsan_failed[@]} -gt 0 ]; then
  echo "ThreadSanitizer runs failed: ${tsan_failed[*]} (logs under $tsan_logs)" >&2
  exit 1
fi

# Every parser of outside input under libFuzzer: the seed corpora replayed, then each target for 20 s.
phase "fuzzing"
bash scripts/fuzz.sh --ci
phase ""
printf '%s\n' "== wall time per phase:" "${phase_times[@]}"
