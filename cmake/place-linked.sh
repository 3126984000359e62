#!/bin/sh
# place-linked.sh LINKED EXECUTABLE
# Puts a copy of the linker's whole output LINKED at EXECUTABLE: written
# under a temporary name, flushed, then renamed over the executable, so that
# at every instant EXECUTABLE is the program before or the new one, whole.
# A copy cut short is removed; the build fails with the reason.
linked=$1
exe=$2
tmp=$exe.placing
trap 'rm -f -- "$tmp"; exit 143' TERM INT HUP
if cp -p -- "$linked" "$tmp" && { sync -- "$tmp" 2>/dev/null || :; } && mv -f -- "$tmp" "$exe"; then
  sync -- "$(dirname -- "$exe")" 2>/dev/null
  exit 0
fi
rm -f -- "$tmp"
echo "error: could not put the new $exe in place (see above); the one before is kept" >&2
exit 1
