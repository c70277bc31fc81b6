#!/bin/sh
# System calls of a catalogue of N small files (default 1000), counted with
# strace between the creation of the two markers that bench/library_calls.py makes.
#   bench/count_syscalls.sh [N] [BUILD/libkvrlib.so]
set -e
n=${1:-1000}
here=$(dirname "$0")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ -n "$2" ]; then lib="--library $2"; else lib=; fi
strace -f -qq -o "$log" /usr/bin/python3 "$here/library_calls.py" --catalogue "$n" $lib
awk '/openat.*catalogue-ends/ { on = 0 } /openat.*catalogue-starts/ { on = 1; next } on { n++ } END { print n " system calls" }' "$log"
awk '/openat.*catalogue-ends/ { on = 0 } /openat.*catalogue-starts/ { on = 1; next } on { sub(/^[0-9]+ +/, ""); sub(/\(.*/, ""); c[$0]++ }
     END { for (k in c) print "  " k, c[k] }' "$log" | sort -k2 -n -r | head -12
