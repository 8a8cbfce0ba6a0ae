#!/usr/bin/env bash
# Warm start time of the program: from starting the process to its main window being mapped on an
# X server, median of N runs (default 10) after one unmeasured start that creates the data directory
# and fills the caches. Needs Xvfb and xdotool (scripts/install-deps.sh).
#   bench/startup-time.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-rel}"
runs="${2:-10}"
program="$PWD/$build_dir/bin/Zandrovik"
[ -x "$program" ] || { echo "no program at $program (build the Zandrovik target first)" >&2; exit 1; }
version="$(sed -n 's/^project(Zandrovik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
title="Zandrovik $version Linux Edition"

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
data_dir=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  if [ -n "$data_dir" ]; then
    rm -rf "$data_dir"
    if [ -e "$work/saved-data" ]; then mv "$work/saved-data" "$data_dir"; fi
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own.
display=""
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
# The program keeps its data under the user's home from the user database: whatever is there is
# put aside for the runs and brought back afterwards.
data_dir="$(getent passwd "$(id -un)" | cut -d: -f6)/.zandrovik"
if [ -e "$data_dir" ]; then mv "$data_dir" "$work/saved-data"; fi

now_ms() { date +%s%3N; }

# One start: milliseconds until the main window is mapped; the program is ended again.
start_once() {
  local t0 t1
  t0=$(now_ms)
  "$program" -NoUpdatePrompt >/dev/null 2>&1 &
  app_pid=$!
  until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended before its window showed" >&2; exit 1; }
    sleep 0.002
  done
  t1=$(now_ms)
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo $((t1 - t0))
}

start_once >/dev/null  # cold: data directory, font and file caches
times=()
for _ in $(seq "$runs"); do
  times+=("$(start_once)")
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
n=${#sorted[@]}
if (( n % 2 )); then median=${sorted[$((n / 2))]}; else median=$(((sorted[n / 2 - 1] + sorted[n / 2]) / 2)); fi
echo "runs (ms): ${times[*]}"
echo "median warm start to main window: ${median} ms"
