#!/usr/bin/env bash
# The instructions a host's dlopen of each library takes, counted by
# callgrind in a fresh process each (LibraryLoadBench --load-once), with
# their ratios to libKivData's: figures the machine's load does not move,
# beside the times LibraryLoadBench's table gives.
#   bash bench/platform/library_load_instructions.sh [folder of the libraries] [program]
# The folder defaults to build/bench/bin, where the bench preset puts the
# libraries and LibraryLoadBench; the program to the folder's
# LibraryLoadBench (name another build's to count that build's libraries
# with it).
set -euo pipefail
cd "$(dirname "$0")/../.."
folder="$(cd "${1:-build/bench/bin}" && pwd)"
program="${2:-$folder/LibraryLoadBench}"
libraries=(libKivData.so libKiv3DData.so libKivImageOperation.so libKiv3DFileOperation.so libKivResample.so
           libPictureCanvas.so libDeviceLogic.so)
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors; $folder"
printf '%-26s %16s %8s\n' library instructions x
base=
for lib in "${libraries[@]}"; do
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect=kiv_load_once \
      --callgrind-out-file="$out/cg.out" "$program" "--load-once=$folder/$lib" 2>"$out/log" ||
    { cat "$out/log" >&2; echo "could not load $folder/$lib" >&2; exit 1; }
  count="$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.out")"
  base="${base:-$count}"
  printf '%-26s %16s %8s\n' "$lib" "$count" "$(awk -v c="$count" -v b="$base" 'BEGIN { printf "%.3f", c / b }')"
done
