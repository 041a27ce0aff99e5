#!/bin/sh
# Time and peak memory of a headless run with a long input script, which is
# checked whole before pass 0. Prints the script's size, then the run's wall
# time and peak resident memory, and the same for reading the file with cat
# (the speed of the disk, or of the page cache on a second run).
#
# Usage: bench/headless/big_script.sh TARV [LINES]   (default 13700000 lines, about 190 MB)
# Needs /usr/bin/time (Debian package "time").
set -eu
tarv=$1
lines=${2:-13700000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "%d 1 %s\n", i, (i % 2 ? "-" : "DOWN") }' > "$dir/s.txt"
echo "script: $lines lines, $(wc -c < "$dir/s.txt") bytes"
/usr/bin/time -f "cat:  %e s, peak %M KB" cat "$dir/s.txt" > /dev/null
/usr/bin/time -f "tarv: %e s, peak %M KB (checked whole, one pass played)" \
  "$tarv" --headless --passes 1 --input "$dir/s.txt"
