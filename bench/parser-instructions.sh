#!/usr/bin/env bash
# Instructions of one read of each benchmark page, and of one plain PCRE2 JIT scan of it, counted by
# callgrind over the fixed-count "Instructions" benchmarks of ParserBench (a Release build with
# -DZV_BUILD_BENCH=ON).
#
#   bench/parser-instructions.sh [BUILD_DIR]    (default build-rel)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
calls=20  # the Iterations() of the "Instructions" benchmarks
for bench in ParseResultPage PlainPcre2JitScan ParseDistinctArticles PlainPcre2JitScanDistinct; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$bench" "$build/bin/ParserBench" \
    --benchmark_filter="^Instructions/$bench/" >/dev/null 2>&1
  case $bench in Parse*) fn=ParsePage ;; *) fn=ScanPage ;; esac
  total=$(callgrind_annotate --inclusive=yes "$out/$bench" 2>/dev/null |
    awk -v fn="$fn" '!done && $0 ~ (fn "\\(") { gsub(",", "", $1); print $1; done = 1 }')
  echo "$bench: $((total / calls)) instructions per page"
done
