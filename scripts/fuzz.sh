#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# fuzz/build and runs them.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   runs each target for SECONDS (default 60), ZV_FUZZ_JOBS
#                                           (default 2) at a time
#   scripts/fuzz.sh --ci                    replays every seed of fuzz/corpus, then runs every target
#                                           for 20 s, as many at a time as there are cores
#   scripts/fuzz.sh --build-only            builds every target on every core and runs nothing
#
# Seeds come from fuzz/corpus/<target>/ (read only); what a run adds goes to fuzz/build/corpus/<target>/,
# a crash, leak or time-out to fuzz/crashes/<target>/ (neither is committed). Each run's log is
# fuzz/build/logs/<target>.log; the summary gives every target's executions and seconds.
# `fuzz/build/<target> fuzz/crashes/<target>/crash-...` replays one finding.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
build_only=0
seconds=60
if [ "${1:-}" = "--build-only" ]; then
  ci=1
  build_only=1
  shift
elif [ "${1:-}" = "--ci" ]; then
  ci=1
  seconds=20
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi

all_targets=(fuzz_xml fuzz_ini fuzz_datafile fuzz_wav fuzz_params fuzz_page fuzz_regexpr fuzz_api_answer fuzz_asn1 fuzz_cert
             fuzz_cert_names fuzz_crl fuzz_pkcs7 fuzz_pkcs12 fuzz_keys fuzz_tls_server fuzz_gdiff fuzz_package)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
if [ $ci -eq 1 ]; then
  jobs=${ZV_FUZZ_JOBS:-$(nproc)}
  build_jobs=${ZV_BUILD_JOBS:-$(nproc)}
else
  jobs=${ZV_FUZZ_JOBS:-2}
  build_jobs=${ZV_BUILD_JOBS:-4}
fi

build=fuzz/build
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON \
  -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$build_jobs" --target "${targets[@]}"
[ $build_only -eq 0 ] || exit 0

mkdir -p "$build/logs"
# A small quarantine, no fill of fresh blocks and short allocation stacks double the executions per
# second; use-after-free and overflows are still caught where they happen.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=5}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
# Targets that read files write them to a scratch directory; in memory, the settings file's fsync is free.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

# Options every run shares: no input may take more than 10 s or 2 GiB.
common=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

replay() {
  local t=$1
  "$build/$t" "${common[@]}" -runs=0 "fuzz/corpus/$t" >"$build/logs/$t.replay.log" 2>&1
}

run() {
  local t=$1
  mkdir -p "$build/corpus/$t" "fuzz/crashes/$t"
  local dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  "$build/$t" "${common[@]}" "${dict[@]}" -max_total_time="$seconds" -artifact_prefix="fuzz/crashes/$t/" \
    "$build/corpus/$t" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1
}

summary() {
  local t=$1 log=$2
  local runs secs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  printf '%-18s %12s executions %6s s\n' "$t" "${runs:-?}" "${secs:-?}"
}

export -f replay run
export build seconds
export common_str="${common[*]}"

failed=()
if [ $ci -eq 1 ]; then
  echo "== replaying the seed corpora, $jobs targets at a time"
  replay_dir=$(mktemp -d)
  export replay_dir
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c '
    common=($common_str)
    if replay "{}"; then echo ok >"$replay_dir/{}"; fi'
  for t in "${targets[@]}"; do
    if [ "$(cat "$replay_dir/$t" 2>/dev/null)" != ok ]; then
      failed+=("$t (seed replay)")
      tail -40 "$build/logs/$t.replay.log"
    fi
  done
  rm -rf "$replay_dir"
fi

echo "== fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
# xargs runs the targets side by side; each reports its own status line.
status_dir=$(mktemp -d)
trap 'rm -rf "$status_dir"' EXIT
export status_dir
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c '
  common=($common_str)
  if run "{}"; then echo ok >"$status_dir/{}"; else echo failed >"$status_dir/{}"; fi' 
for t in "${targets[@]}"; do
  summary "$t" "$build/logs/$t.log"
  if [ "$(cat "$status_dir/$t" 2>/dev/null)" != ok ]; then
    failed+=("$t")
    grep -E "ERROR|SUMMARY|artifact|Test unit written" "$build/logs/$t.log" | head -20 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs under fuzz/crashes/, logs under $build/logs/)" >&2
  exit 1
fi
echo "no faults found"
