#!/usr/bin/env bash
# How often a host whose threads fork ends abnormally under glibc 2.36 as it
# exits, loads libraries or unloads them: side by side in one run,
# alternating, hosts with ours and the same hosts with the outside
# libraries ours bring in place of ours, alone or beside one library of one
# fork handler whose steps do nothing, or of one keeping a lock across the
# fork.
#   bash bench/platform/fork_exit_later.sh [exit] [build folder] [trials a cell] [counts] [tails]
#   bash bench/platform/fork_exit_later.sh loading [build folder] [trials a cell] [counts] [threads]
#   bash bench/platform/fork_exit_later.sh unloading [build folder] [trials a cell] [counts] [threads]
# exit: the host loads ours, then <counts> libraries of a fork handler each
# ("0 2 14 17 20 40" by default), then a tail, and exits while its threads
# fork; tails as tail:threads ("joined:0 slow:1 slow:4 lock:2" by default):
# a plugin joining its forking worker (joined), one whose finalisation
# takes 3 s (slow), a library keeping its fork-handler lock (lock), each
# with that many host threads forking.
# loading: <threads> threads ("2 4") fork from the start while the host
# loads ours (or links them), then <counts> ("0 6 20 40") such libraries,
# and exits.
# unloading: the host loads <counts> ("2 8 20") such libraries, then ours;
# while <threads> threads ("2 4") fork it closes those libraries, and the
# threads fork 3 s more before it exits.
# The hosts (exit: all of them; loading: all, linked and the all- ones;
# unloading: all and the all- ones with a library):
#   kivdata  libKivData loaded
#   all  every library of ours loaded
#   linked  every library of ours linked
#   kivdata-outside, all-outside  the outside libraries those need, none of ours
#   kivdata-nothing, all-nothing  and a library of a handler doing nothing
#   kivdata-mutex, all-mutex  and a library holding a mutex across the fork
# Prints a row a cell, with the load before it: the trials that ended
# abnormally, and of them those ended by a signal, by another status, hung
# (120 s), or with a forking thread that made no fork for 10 s (stop), and
# those glibc's own "Fatal glibc error" ended (fatal) or its call to address
# 0 in a fork (null).
set -euo pipefail
cd "$(dirname "$0")/../.."
shape=exit
case "${1:-}" in exit | loading | unloading) shape="$1" && shift ;; esac
build="${1:-build/release}"
trials="${2:-40}"
source bench/platform/fork_exit_hosts.sh
mapfile -t kivdataOutside < <(outsideOf libKivData.so libKivOs.so)
mapfile -t allOutside < <(outsideOf "${ours[@]}")
declare -A tailLibrary=([joined]=libkiv_test_joined_worker.so [slow]=libkiv_test_slow_end.so
                        [lock]=libkiv_test_fork_lock_handlers.so)
declare -A control=([outside]= [nothing]=libkiv_test_control_nothing.so [mutex]=libkiv_test_control_mutex.so)
measured=(aborts=glibc watch=10 limit=120)

handlers() {
  local n
  for ((n = 1; n <= $1; ++n)); do echo "libkiv_test_fork_handlers_$n.so"; done
}

# hostLibraries <host>: what the host loads as ours, or in their place.
hostLibraries() {
  case "$1" in
    kivdata) echo libKivData.so ;;
    all) printf '%s\n' "${ours[@]}" ;;
    kivdata-*) printf '%s\n' "${kivdataOutside[@]}" ${control[${1#*-}]} ;;
    all-*) printf '%s\n' "${allOutside[@]}" ${control[${1#*-}]} ;;
  esac
}

# cell <count> <what> <threads> <host> <option>... -- <before> -- <after>:
# runs the host over <before>, its own libraries and <after>, and prints a row.
cell() {
  local count="$1" what="$2" threads="$3" name="$4" program="$host" options=() before=() own=()
  shift 4
  while [[ "$1" != -- ]]; do options+=("$1") && shift; done
  shift
  while [[ "$1" != -- ]]; do before+=("$1") && shift; done
  shift
  [[ "$name" == linked ]] && program="$linked"
  mapfile -t own < <(hostLibraries "$name")
  printf '%5s %-7s %7s %-16s ' "$count" "$what" "$threads" "$name"
  local load
  load="$(cut -d' ' -f1-3 /proc/loadavg)"
  { "$program" "$folder" "$trials" "threads=$threads" "${measured[@]}" "${options[@]}" \
      "${before[@]}" "${own[@]}" "$@" 2>&1 || true; } | awk -v load="$load" '
    /^trial [0-9]+: / {
      t = $2
      if (!(t in ended)) { ended[t]; ++n }
      if (/ended by signal/) ++signal
      else if (/still running/) ++hang
      else if (/stopped forking/) ++stop
      else ++status
      if (/glibc.s fatal error/) ++fatal
      if (/glibc.s call to address 0/) ++null
    }
    / trials did not pass$/ { done = 1 }
    END {
      n = done ? n + 0 : "?"
      printf "%5s %6d %6d %4d %4d %5d %4d   %s\n", n, signal, status, hang, stop, fatal, null, load
    }'
}

echo "$shape, trials a cell: $trials"
printf '%5s %-7s %7s %-16s %5s %6s %6s %4s %4s %5s %4s   %s\n' count what threads host ended signal status hang stop fatal null load
case "$shape" in
  exit)
    for count in ${3:-0 2 14 17 20 40}; do
      for ending in ${4:-joined:0 slow:1 slow:4 lock:2}; do
        tail="${ending%%:*}" threads="${ending##*:}"
        for name in kivdata kivdata-outside kivdata-nothing kivdata-mutex all linked all-outside all-nothing all-mutex; do
          cell "$count" "$tail" "$threads" "$name" -- -- $(handlers "$count") "${tailLibrary[$tail]}"
        done
      done
    done ;;
  loading)
    for count in ${3:-0 6 20 40}; do
      for threads in ${4:-2 4}; do
        for name in all linked all-nothing all-mutex; do
          cell "$count" during "$threads" "$name" load=during -- -- $(handlers "$count")
        done
      done
    done ;;
  unloading)
    for count in ${3:-2 8 20}; do
      for threads in ${4:-2 4}; do
        for name in all all-nothing all-mutex; do
          cell "$count" unload "$threads" "$name" "unload=$count" after=3000 -- $(handlers "$count") --
        done
      done
    done ;;
esac
