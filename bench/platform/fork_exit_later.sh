#!/usr/bin/env bash
# How often glibc 2.36 ends a host that exits while its threads fork, when
# the host loaded libraries of a fork handler each after ours: side by
# side in one run, alternating, a host with ours and the same host with the
# same outside libraries and none of ours.
#   bash bench/platform/fork_exit_later.sh [build folder] [trials a cell] [counts] [tails]
# counts: how many handler libraries load after ours ("0 2 14 17 20 40" by
# default); tails: what loads last, as tail:threads ("joined:0 slow:1 slow:4
# lock:2" by default): a plugin joining its forking worker (joined), one
# whose finalisation takes 3 s (slow), a library keeping its fork-handler
# lock (lock), each with that many host threads forking. The hosts:
#   kivdata  libKivData loaded, then the handlers, then the tail
#   kivdata-outside  the outside libraries libKivData needs, none of ours
#   all  every library of ours loaded
#   linked  every library of ours linked
#   all-outside  the outside libraries ours need, none of ours
# Prints the load before each cell and, per cell, the trials glibc ended
# and those that failed otherwise (a hang or another status).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
trials="${2:-40}"
counts="${3:-0 2 14 17 20 40}"
tails="${4:-joined:0 slow:1 slow:4 lock:2}"
source bench/platform/fork_exit_hosts.sh
mapfile -t kivdataOutside < <(outsideOf libKivData.so libKivOs.so)
mapfile -t allOutside < <(outsideOf "${ours[@]}")
declare -A tailLibrary=([joined]=libkiv_test_joined_worker.so [slow]=libkiv_test_slow_end.so
                        [lock]=libkiv_test_fork_lock_handlers.so)

# cell <host name> <count> <tail> <threads> <program> <library>...
cell() {
  local name="$1" count="$2" tail="$3" threads="$4" program="$5"
  shift 5
  local handlers=() n out ended failed
  for ((n = 1; n <= count; ++n)); do handlers+=("libkiv_test_fork_handlers_$n.so"); done
  out="$("$program" "$folder" "$trials" "threads=$threads" aborts=glibc "$@" "${handlers[@]}" "${tailLibrary[$tail]}" 2>&1 \
         | tail -n 2 || true)"
  ended="$(echo "$out" | sed -n "s/^\([0-9]*\) of [0-9]* trials ended by glibc's own fault/\1/p")"
  failed="$(echo "$out" | sed -n "s/^\([0-9]*\) of [0-9]* trials did not pass/\1/p")"
  printf '%-16s %2s handlers, %-6s %s thread(s): glibc ended %2s, failed %2s   (load %s)\n' \
    "$name" "$count" "$tail" "$threads" "${ended:-0}" "${failed:-?}" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

echo "trials a cell: $trials"
for count in $counts; do
  for ending in $tails; do
    tail="${ending%%:*}" threads="${ending##*:}"
    cell kivdata "$count" "$tail" "$threads" "$host" libKivData.so
    cell kivdata-outside "$count" "$tail" "$threads" "$host" "${kivdataOutside[@]}"
    cell all "$count" "$tail" "$threads" "$host" "${ours[@]}"
    cell linked "$count" "$tail" "$threads" "$linked"
    cell all-outside "$count" "$tail" "$threads" "$host" "${allOutside[@]}"
  done
done
