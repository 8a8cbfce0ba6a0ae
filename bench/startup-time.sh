#!/usr/bin/env bash
# Warm start time of the program: from starting the process to its main window being mapped on an
# X server, median of N runs (default 10) after one unmeasured start that creates the data directory
# and fills the caches. Needs Xvfb and xdotool (scripts/install-deps.sh).
# Besides the wall time it gives the processor time (user + system) the program used up to that
# moment, which a busy machine does not inflate the way it does the wall time, and the median of
# each phase of the start (the program's own trace points, ZV_START_TRACE).
# With "after-kill" it compares instead: starts after a normal end (SIGTERM) against starts right
# after kill -9, which leaves the lock file behind, N of each, taken in turn so that both see the
# same machine; it gives both medians and their difference.
#   bench/startup-time.sh [build-dir] [runs] [after-kill]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-rel}"
runs="${2:-10}"
mode="${3:-}"
case "$mode" in "" | after-kill) ;; *) echo "unknown mode $mode (after-kill or none)" >&2; exit 2 ;; esac
case "$build_dir" in /*) ;; *) build_dir="$PWD/$build_dir" ;; esac
program="$build_dir/bin/Zandrovik"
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
# No reset when the last client leaves: a reset drops a program that is connecting just as one of
# the short-lived xdotool clients of the waits below goes.
Xvfb "$display" -noreset -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start; it said:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
# The program keeps its data under the user's home from the user database: whatever is there is
# put aside for the runs and brought back afterwards.
data_dir="$(getent passwd "$(id -un)" | cut -d: -f6)/.zandrovik"
if [ -e "$data_dir" ]; then mv "$data_dir" "$work/saved-data"; fi

now_ms() { date +%s%3N; }
tick_ms=$((1000 / $(getconf CLK_TCK)))

median() {
  local sorted n
  sorted=($(printf '%s\n' "$@" | sort -n))
  n=${#sorted[@]}
  if (( n % 2 )); then echo "${sorted[$((n / 2))]}"; else echo $(((sorted[n / 2 - 1] + sorted[n / 2]) / 2)); fi
}

# One start: "wall-ms cpu-ms" until the main window is mapped; the program's trace goes to the file
# given, and the program is ended again once it has painted its window, with the signal given
# (default TERM, a normal end).
start_once() {
  local t0 t1 stat cpu
  t0=$(now_ms)
  ZV_START_TRACE=1 "$program" -NoUpdatePrompt >/dev/null 2>"$1" &
  app_pid=$!
  until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do
    kill -0 "$app_pid" 2>/dev/null || { echo "the program ended before its window showed" >&2; exit 1; }
    sleep 0.002
  done
  t1=$(now_ms)
  # utime and stime: fields 14 and 15, counted after the parenthesised name.
  stat="$(cat "/proc/$app_pid/stat")"
  stat="${stat##*) }"
  cpu=$(echo "$stat" | awk -v tick="$tick_ms" '{ print ($12 + $13) * tick }')
  for _ in $(seq 200); do grep -q "main window painted" "$1" && break; sleep 0.01; done
  kill -s "${2:-TERM}" "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "$((t1 - t0)) $cpu"
}

start_once "$work/trace-cold" >/dev/null  # cold: data directory, font and file caches

if [ "$mode" = after-kill ]; then
  # Each start is measured as what the one before it left: a normal end or a kill -9.
  normal=() killed=() normal_cpu=() killed_cpu=()
  for i in $(seq "$runs"); do
    read -r wall cpu < <(start_once "$work/trace-normal-$i" KILL)
    normal+=("$wall") normal_cpu+=("$cpu")
    [ -e "$data_dir/ZvMUTEX" ] || { echo "no lock file left by the killed program" >&2; exit 1; }
    read -r wall cpu < <(start_once "$work/trace-killed-$i" TERM)
    killed+=("$wall") killed_cpu+=("$cpu")
  done
  echo "after a normal end (ms): ${normal[*]}"
  echo "after kill -9 (ms):      ${killed[*]}"
  echo "processor time after a normal end (ms): ${normal_cpu[*]}"
  echo "processor time after kill -9 (ms):      ${killed_cpu[*]}"
  m_normal=$(median "${normal[@]}")
  m_killed=$(median "${killed[@]}")
  echo "median start to main window after a normal end: $m_normal ms"
  echo "median start to main window after kill -9: $m_killed ms"
  echo "difference (after kill -9 minus normal): $((m_killed - m_normal)) ms"
  echo "median processor time: $(median "${normal_cpu[@]}") ms after a normal end, $(median "${killed_cpu[@]}") ms after kill -9"
  exit 0
fi
times=()
cpus=()
for i in $(seq "$runs"); do
  read -r wall cpu < <(start_once "$work/trace-$i")
  times+=("$wall")
  cpus+=("$cpu")
done
echo "runs (ms): ${times[*]}"
echo "processor time of the runs (ms, user + system): ${cpus[*]}"
echo "median warm start to main window: $(median "${times[@]}") ms"
echo "median processor time to main window: $(median "${cpus[@]}") ms"
# The phases: each trace point's time since the one before, median over the runs (tenths of ms).
echo "phases (median ms since the point before; since process start):"
# One line per trace point of a run: name|since the point before|since process start, in tenths of ms.
phases() {
  awk '/^start / { name = substr($0, 7, 34); sub(/ +$/, "", name);
                   printf "%s|%d|%d\n", name, $(NF-1) * 10, $(NF-3) * 10 }' "$1"
}
phases "$work/trace-1" | while IFS='|' read -r point _ _; do
  deltas=() totals=()
  for i in $(seq "$runs"); do
    line="$(phases "$work/trace-$i" | grep -F "$point|" || true)"
    [ -n "$line" ] || continue
    deltas+=("$(echo "$line" | cut -d'|' -f2)")
    totals+=("$(echo "$line" | cut -d'|' -f3)")
  done
  d=$(median "${deltas[@]}")
  t=$(median "${totals[@]}")
  printf '  %-34s %7d.%d %7d.%d\n' "$point" $((d / 10)) $((d % 10)) $((t / 10)) $((t % 10))
done
