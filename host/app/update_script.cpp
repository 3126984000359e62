// The script that puts a downloaded update in place once the game has closed
// (host/app/updater.h). It is plain POSIX sh with the base system's tools
// (coreutils, findutils, diffutils): the game has already downloaded the
// package, checked it against its published SHA-256 and unpacked it, so
// nothing here reads anything from the network.
#include "host/app/updater.h"

extern const char kUpdateSwapScript[] = R"SCRIPT(#!/bin/sh
# Puts an update of Fablewick Recomp in place once the game has closed.
#   $1 the release folder      $3 the game's process id
#   $2 the work folder in it   $4 the version being installed
# The work folder holds pkg/ (the new files) and files (their paths, one a
# line). Standard input is a pipe the game holds until it has exited. Every new
# file first stands beside its place; only then are the old ones moved into
# the work folder's old/ and the new ones renamed in. A failure puts back
# whatever was already moved.
set -u
root=$1
work=$2
pid=$3
version=$4
exe=FablewickCorvelquin
saves=$root/build/saves
backup=
committed=
cr=$(printf '\r')

say() { printf '%s\n' "$*"; }
colour() { if [ -t 1 ]; then printf '\033[%sm%s\033[0m\n' "$1" "$2"; else say "$2"; fi; }

undo() {
  status=0
  if [ -f "$work/swapped" ]; then
    while IFS= read -r f; do
      if [ -e "$work/old/$f" ] || [ -L "$work/old/$f" ]; then
        mv -f -- "$work/old/$f" "$root/$f" || status=1
      else
        rm -f -- "$root/$f" || status=1
      fi
    done < "$work/swapped"
  fi
  if [ -f "$work/staged" ]; then
    while IFS= read -r f; do rm -f -- "$root/$f.fwk-new"; done < "$work/staged"
  fi
  rm -f -- "$work/swapped" "$work/staged"
  return $status
}

fail() {
  colour 31 "Update failed: $1"
  if [ -n "$committed" ]; then
    rm -rf -- "$work"
    say "The new version is in place; only this last step failed."
  elif undo; then
    rm -rf -- "$work"
    say "Your game, saves and settings were not changed by the failed step."
  else
    say "Some files could not be put back; the replaced ones are in $work/old."
  fi
  if [ -n "$backup" ]; then say "A copy of your saves is in $backup"; fi
  if [ -t 0 ]; then printf 'Press Enter to close'; read -r _; fi
  exit 1
}

case $work in
  "$root"/.fwk-update-*) ;;
  *) say "Update failed: $work is not an update folder of $root"; exit 1 ;;
esac
if [ -t 1 ]; then printf '\033]0;Fablewick Recomp - updating to %s\007' "$version"; fi
say "Fablewick Recomp update to $version"

say "Waiting for the game (process $pid) to close..."
read -r _ || :
exec < /dev/null

hashes() { (cd -- "$saves" && find . -type f -exec sha256sum -- {} + | LC_ALL=C sort); }

if [ -d "$saves" ]; then
  backup=$root/save-backups/$(date +%Y-%m-%d_%H%M%S)_before_$version
  { mkdir -p -- "$root/save-backups" && mkdir -- "$backup" && cp -Rp -- "$saves/." "$backup/"; } ||
    fail "the save backup failed"
  hashes > "$work/saves.before" || fail "the save backup failed"
fi

: > "$work/staged" || fail "cannot write in $work"
while IFS= read -r f; do
  mkdir -p -- "$(dirname -- "$root/$f")" || fail "cannot create the folder of $f"
  mv -f -- "$work/pkg/$f" "$root/$f.fwk-new" || fail "cannot place $f"
  printf '%s\n' "$f" >> "$work/staged" || fail "cannot write in $work"
done < "$work/files"

: > "$work/swapped" || fail "cannot write in $work"
while IFS= read -r f; do
  if [ -e "$root/$f" ] || [ -L "$root/$f" ]; then
    { mkdir -p -- "$(dirname -- "$work/old/$f")" && mv -f -- "$root/$f" "$work/old/$f"; } ||
      fail "cannot replace $f"
  fi
  printf '%s\n' "$f" >> "$work/swapped" || fail "cannot write in $work"
  mv -f -- "$root/$f.fwk-new" "$root/$f" || fail "cannot replace $f"
done < "$work/files"
# The new version stands: from here on nothing is put back.
rm -f -- "$work/swapped" "$work/staged"
committed=1

if [ -n "$backup" ] && ! hashes | cmp -s - "$work/saves.before"; then
  cp -Rp -- "$backup/." "$saves/" || fail "your saves changed during the update and could not be restored"
  colour 33 "Your saves were changed during the copy and have been restored from the backup."
fi

first_line() {
  l=
  if [ -f "$1" ]; then IFS= read -r l < "$1" || :; fi
  printf '%s' "${l%"$cr"}"
}
# A path from a rom.cfg: a relative one counts from the folder of that file.
beside() { case $1 in ''|/*) printf '%s' "$1" ;; *) printf '%s/%s' "$2" "$1" ;; esac; }
kept=$(beside "$(first_line "$root/rom.cfg")" "$root")
if [ -z "$kept" ] || [ ! -f "$kept" ]; then
  game_rom=$(beside "$(first_line "$root/build/rom.cfg")" "$root/build")
  if [ -n "$game_rom" ] && [ -f "$game_rom" ]; then
    { printf '%s\n' "$game_rom" > "$root/rom.cfg.fwk-new" && mv -f -- "$root/rom.cfg.fwk-new" "$root/rom.cfg"; } ||
      fail "cannot write rom.cfg"
    say "Keeping your ROM: $game_rom"
  fi
fi

touch -- "$root/$exe" || fail "cannot touch $exe"
rm -rf -- "$work"
say "Done. The setup window opens next: press Generate & rebuild to build the new version."
cd -- "$root" || exit 1
"./$exe" < /dev/null &
if [ -t 1 ]; then sleep 4; fi
exit 0
)SCRIPT";
