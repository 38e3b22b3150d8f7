#!/usr/bin/env bash
# How often glibc 2.36 itself ends a host that exits while its threads
# fork: side by side in one run, alternating, for 1, 2 and 4 forking
# threads, a host with every library of ours (loaded as plugins, and
# linked), a host with the same outside libraries and none of our code,
# and a host with six trivial libraries of one fork handler each.
#   bash bench/platform/fork_exit_aborts.sh [build folder] [trials a run] [rounds]
# The build folder is a build with the tests (build/release by default),
# where fork_exit_host and fork_exit_linked_host lie. Prints the load before
# each run and, per host and thread count, the trials glibc ended, summed
# over the rounds.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
trials="${2:-100}"
rounds="${3:-4}"
source bench/platform/fork_exit_hosts.sh
mapfile -t outside < <(outsideOf "${ours[@]}")
trivial=()
for n in 1 2 3 4 5 6; do trivial+=("libkiv_test_fork_handlers_$n.so"); done

declare -A ended
# run <name> <threads> <host program> <library>...
run() {
  local name="$1" threads="$2" program="$3"
  shift 3
  local out
  echo "load $(cut -d' ' -f1-3 /proc/loadavg): $name, $threads thread(s)"
  out="$("$program" "$folder" "$trials" "threads=$threads" aborts=glibc "$@" 2>&1 | tail -n 2 || true)"
  echo "$out" | sed 's/^/  /'
  local n
  n="$(echo "$out" | sed -n "s/^\([0-9]*\) of [0-9]* trials ended by glibc's own fault/\1/p")"
  ended["$name $threads"]=$(( ${ended["$name $threads"]:-0} + ${n:-0} ))
}
for round in $(seq 1 "$rounds"); do
  for threads in 1 2 4; do
    run ours-loaded "$threads" "$host" "${ours[@]}"
    run ours-linked "$threads" "$linked"
    run outside-only "$threads" "$host" "${outside[@]}"
    run trivial-only "$threads" "$host" "${trivial[@]}"
  done
done
echo "trials glibc ended, of $((trials * rounds)) a host and thread count:"
for threads in 1 2 4; do
  for name in ours-loaded ours-linked outside-only trivial-only; do
    echo "  $name, $threads thread(s): ${ended["$name $threads"]}"
  done
done
