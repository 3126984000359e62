#!/usr/bin/env bash
# Runs one test program on an X server of its own (Xvfb), so programs that
# ctest runs side by side never share a pointer, a keyboard focus or the
# screen: with one server for all, one program's pointer warps and windows
# land on another's window and its clicks go astray. Xvfb picks a free
# display number itself (-displayfd), so parallel starts cannot collide, and
# it does not reset when its last client leaves (-noreset): a program that
# closes its window and opens another would meet a server half-way through
# its reset, refusing connections.
# Without Xvfb the program runs on whatever display the caller has.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then exec "$@"; fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' INT TERM
number=""
# The display's number, for as long as the server runs and two minutes at
# most: a loaded machine may take its time to start it.
for _ in $(seq 1 2400); do
  number=$(tr -dc '0-9' <"$dir/display")
  [ -n "$number" ] && break
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.05
done
if [ -z "$number" ]; then
  echo "own_display: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
