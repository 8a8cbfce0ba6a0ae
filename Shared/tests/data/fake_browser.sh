#!/bin/sh
# Stands in for a browser: writes the arguments after the first, each ended by a NUL byte, into the
# file named by the first argument (through a temporary name, so a reader never sees half of it).
out="$1"
shift
printf '%s\0' "$@" > "$out.part"
mv "$out.part" "$out"
