// The script that puts a downloaded update in place once the game has closed
// (host/app/updater.h). It is plain POSIX sh with the base system's tools
// (coreutils, findutils, diffutils, util-linux's flock): the game has
// already downloaded the package, checked it against its published SHA-256
// and unpacked it, so nothing here reads anything from the network.
#include "host/app/updater.h"

// The sh text that prepare writes into the work folder as update.sh (mode 0700), and that
// resume_install writes as resume.sh. Both run it as /bin/sh with four arguments: the release
// folder, the work folder, this process's id or "resume", and the tag. The work folder's lock is
// passed as descriptor 3. update_recover reads its exit status: 0 and 3 count as completed, 1 as
// rolled back, and anything else as damaged. Under "resume", its "progress STEP N TOTAL" lines are
// parsed with a step of at most 15 characters. The raw string may hold any quote or parenthesis
// except the closing )SCRIPT" sequence.
extern const char kUpdateSwapScript[] = R"SCRIPT(#!/bin/sh
# Puts an update of Fablewick Recomp in place once the game has closed.
#   $1 the release folder      $3 the game's process id, or "resume"
#   $2 the work folder in it   $4 the version being installed
# The work folder holds pkg/ (the new files), files (their paths, one a line),
# files.count (how many lines that is) and version; "rebuild" when the
# package is the game's project, which the setup window builds, rather than a
# built game. Descriptor 3 holds the lock on the work folder: while it is
# held, a game that starts leaves the folder alone. Standard input is a pipe
# the game holds until it has exited ("resume": no game to wait for; a start
# of the game finishing an install that was cut short).
#
# One install of a copy runs at a time, however the two came to run: once
# its game has closed, the script locks the release folder itself (flock on
# descriptor 4, released with the last process holding it, a killed one
# too) and waits while another install holds it. Under that lock it looks
# again: an earlier install of the copy cut short is left to the game's
# start, which finishes or undoes it; a version older than the one the copy
# holds (its corvelquin/version.txt names it), or whose every file is in
# place already, is said so and changes nothing. Save backups are named,
# and copies cut short swept, only under it.
#
# Every step can be taken again after an interruption, and the work folder
# records how far it went (a journal): "placed" once every new file stands
# beside its place as NAME.fwk-new; then each old file is kept in old/ (a
# second link to it, else a copy; a file that had none leaves
# old/NAME.fwk-none) before one rename puts the new one in its place, so
# every name of the install always holds a whole file, old or new, and a
# start after a cut anywhere finds a program that finishes the install;
# "committed" once all are in. Before "committed", a failure puts back
# whatever was replaced: the journal tells what without the list (old/ and
# the NAME.fwk-new marks). At the end the folder is marked "over" and renamed
# .fwk-done-*, then removed: what a removal cut short or refused leaves is
# never read as a journal again. Exit status: 0 installed (or in place
# already, or older than the copy's version), 1 failed and put back, 2
# failed and something replaced or placed is known to be left, 3 installed
# but a step after that failed.
#
# Every failure, a full disk included, ends in fail: no write is left to the
# shell's own error handling (a failed redirection of a special built-in
# such as ":" would end the script at once). A failed install the game
# handed over starts the game again, with CORVELQUIN_UPDATE_FAILED holding
# what the player is told in its window.
set -u
root=$1
work=$2
pid=$3
version=$4
resume=
if [ "$pid" = resume ]; then resume=1; fi
exe=FablewickCorvelquin
saves=$root/build/saves
backup=
committed=
why=
again=1
cr=$(printf '\r')
tab=$(printf '\t')
nl='
'

say() { printf '%s\n' "$*"; }
colour() { if [ -t 1 ]; then printf '\033[%sm%s\033[0m\n' "$1" "$2"; else say "$2"; fi; }
present() { [ -e "$1" ] || [ -L "$1" ]; }

# The first line of the file $1 without its CR; empty when there is none.
first_line() {
  l=
  if [ -f "$1" ]; then IFS= read -r l < "$1" || :; fi
  printf '%s' "${l%"$cr"}"
}

# The system's reason ("No space left on device") in what a failed command
# said: the end of its first line, as $why.
reason() {
  why=${1%%"$nl"*}
  why=${why##*: }
}

# Runs a command; when it fails, $why holds its reason.
try() {
  if why=$("$@" 2>&1 >/dev/null); then why=; return 0; fi
  reason "$why"
  return 1
}

# Runs a command (from $2 on) with its output into the file $1, as try.
into() {
  file=$1
  shift
  if why=$({ "$@" > "$file"; } 2>&1); then why=; return 0; fi
  reason "$why"
  return 1
}

# An empty file $1: a mark in the journal.
mark() { into "$1" true; }

# The line $2 as the file $1 (the system's printf, whose failure says why).
put() { into "$1" env printf '%s\n' "$2"; }

# Puts back every old file that was replaced and removes every new one
# placed, from the journal alone: old/ holds each old file replaced (a
# NAME.fwk-none mark where there was none) before its rename, and a new file
# placed carries its NAME.fwk-new name, so a list that cannot be read puts
# nothing out of reach. Before "begun" nothing was moved. The "placed" mark
# goes first: a journal taken up again after an undo cut short places the
# files anew, meets what is gone and undoes again, and never calls done an
# install whose files the undo took out.
undo() {
  [ -f "$work/begun" ] || return 0
  rm -f -- "$work/placed" || return 1
  status=0
  put_back || status=1
  unplace || status=1
  return $status
}

# Each old file kept in old/ back in its place; one whose name still holds
# it (cut between keeping it and the new one's rename) stays as it is. A
# name that held no file loses the new one. A copy left by a cut keep()
# (NAME.fwk-part) was never in use. Fails when one could not be, or old/
# cannot be read whole.
put_back() {
  [ -d "$work/old" ] || return 0
  { (cd -- "$work/old" && find . ! -type d) || echo /; } | {
    kept=0
    while IFS= read -r e; do
      f=${e#./}
      case $e in
        /) kept=1 ;;
        *.fwk-part) ;;
        *.fwk-none) rm -f -- "$root/${f%.fwk-none}" || kept=1 ;;
        *) if ! [ "$root/$f" -ef "$work/old/$f" ]; then mv -f -T -- "$work/old/$f" "$root/$f" || kept=1; fi ;;
      esac
    done
    exit $kept
  }
}

# Removes the new files placed beside their names: those the list names,
# or, when it cannot be read whole, every NAME.fwk-new of the copy outside
# the player's saves and the updates' own folders (only an install of this
# copy makes such names, one at a time). Fails when one is known to be left.
unplace() {
  lines=0
  left=0
  while IFS= read -r f; do
    lines=$((lines + 1))
    rm -f -- "$root/$f.fwk-new" || left=1
  done < "$work/files" || :
  if whole $lines; then return $left; fi
  cd -- "$root" || return 1
  # A folder of the copy this user cannot read or enter (another user's, as
  # lost+found is at the top of a file system) cannot be searched: it is
  # said, and left out. find's own status would count it as a failure.
  find . \( -path './.fwk-*' -o -iname saves -o -iname save-backups \) -prune -o \
    -type d ! \( -readable -executable \) -prune -print | while IFS= read -r d; do
    say "The folder $root/${d#./} cannot be read, so it was not searched for the update's files."
  done
  placed_names -exec rm -f -- {} +
  [ -z "$(placed_names -print)" ]
}

# find over the copy (from its top, the working folder) for the NAME.fwk-new
# files an install placed, doing "$@" for each: outside the player's saves,
# the updates' own folders and the folders this user cannot search.
placed_names() {
  find . \( -path './.fwk-*' -o -iname saves -o -iname save-backups -o -type d ! \( -readable -executable \) \) \
    -prune -o -name '*.fwk-new' ! -type d "$@"
}

# Removes the work folder once its install is done or undone. It is marked
# over and then renamed out of the journal's name (a rename of a folder
# already there moves it inside that one, which goes too), so a removal cut
# short or refused leaves no part of a journal that a later start would take
# up: a start removes what is left of a .fwk-done-* folder, or of one marked
# over. A folder that can be neither marked nor renamed stays as it is, a
# journal of an install that is over.
discard() {
  mark "$work/over" || :
  gone=$root/.fwk-done-${work#"$root"/.fwk-update-}
  if mv -f -- "$work" "$gone"; then rm -rf -- "$gone"; else gone=$work; fi
  if present "$gone"; then say "The update's work folder $gone could not be removed."; fi
}

# Starts the game in the release folder; $1, when not empty, is what it
# tells the player at its start (a failed install).
restart() {
  cd -- "$root" || return 1
  # The game does not hold the work folder's lock: one that finds a journal
  # left takes it up. Nor the copy's, which this script holds to its end.
  exec 3>&-
  if [ -n "$1" ]; then
    CORVELQUIN_UPDATE_FAILED=$1 "./$exe" < /dev/null 4>&- &
  else
    "./$exe" < /dev/null 4>&- &
  fi
}

# Whether another install of this copy waits to run or runs: its work
# folder holds its list and is locked.
another_pending() {
  for other in "$root"/.fwk-update-*; do
    if [ "$other" = "$work" ] || [ ! -f "$other/files" ]; then continue; fi
    flock -n -E 75 5 5< "$other" 2>/dev/null
    if [ $? = 75 ]; then return 0; fi
  done
  return 1
}

fail() {
  reason=$1
  if [ -n "$why" ]; then reason="$1 ($why)"; fi
  colour 31 "Update failed: $reason"
  code=1
  if [ -n "$committed" ]; then
    discard
    outcome="The new version is in place; only this last step failed."
    code=3
  elif undo; then
    discard
    outcome="Your game, saves and settings were not changed by the failed step."
  else
    outcome="Some files could not be put back: the game finishes or undoes the update when it starts."
    if [ -n "$(ls -A -- "$work/old" 2>/dev/null)" ]; then
      outcome="$outcome The files it replaced are kept in $work/old."
    fi
    code=2
  fi
  say "$outcome"
  if [ -n "$backup" ]; then say "A copy of your saves is in $backup"; fi
  if [ -z "$resume" ]; then
    note="Update failed: $reason. $outcome"
    # Not when another install of this copy waits to run: it may put this
    # version in place.
    if [ $code = 1 ] && [ -n "$again" ] && ! another_pending; then
      note="$note The update to $version is offered again at the next start."
    fi
    if [ -n "$backup" ]; then note="$note A copy of your saves is in $backup."; fi
    restart "$note" || say "The game could not be started again: start it yourself."
  fi
  if [ -t 0 ]; then printf 'Press Enter to close'; read -r _; fi
  exit $code
}

case $work in
  "$root"/.fwk-update-*) ;;
  *) say "Update failed: $work is not an update folder of $root"; exit 1 ;;
esac
if [ -t 1 ]; then printf '\033]0;Fablewick Recomp - updating to %s\007' "$version"; fi
say "Fablewick Recomp update to $version"

if [ -z "$resume" ]; then
  say "Waiting for the game (process $pid) to close..."
  read -r _ || :
fi
# Through "command": a failed redirection of exec itself would end the
# script; this one is only given up.
command exec < /dev/null || :

hashes() { (cd -- "$saves" && find . -type f -exec sha256sum -- {} + | LC_ALL=C sort); }

# The folder of file $2 below $1, made when it is missing. No command
# substitution and no mkdir for a folder that is there: a package of
# thousands of files costs a process per file less.
folder() {
  d=$1
  case $2 in */*) d=$1/${2%/*} ;; esac
  [ -d "$d" ] || try mkdir -p -- "$d"
}

# Keeps the file (or link) $1 as $2 while $1 stays where it is: a second
# hard link, else (a file system without them) a whole copy renamed in.
keep() {
  ln -P -- "$1" "$2" 2>/dev/null && return 0
  try cp -P -p -- "$1" "$2.fwk-part" && try mv -f -- "$2.fwk-part" "$2" && return 0
  rm -f -- "$2.fwk-part"
  return 1
}

# Writes what the copy's file system holds in memory to its disk.
flush() { sync -f -- "$root" 2>/dev/null || sync; }

# How many lines the list of files holds: the count the game wrote beside
# it (files.count); a list from a game that wrote none is counted here.
# Empty when it cannot be told. A list that opens and then cannot be read
# (a read error, a folder in its place) ends a "while read" loop as its end
# would: every loop over it checks with whole that it read them all.
listed=
if present "$work/files.count"; then
  IFS= read -r listed < "$work/files.count" || listed=
else
  listed=$(wc -l < "$work/files" 2>/dev/null) || listed=
fi
case $listed in ''|*[!0-9]*) listed= ;; esac
whole() { [ -n "$listed" ] && [ "$1" = "$listed" ]; }
unread="the list of the update's files cannot be read to its end"

# A game finishing an install shows how far it got: "progress STEP N TOTAL"
# lines on standard output, one a file. Not counted (an empty arithmetic
# expansion would end the script): 0.
total=${listed:-0}
step=0
progress() {
  step=$((step + 1))
  if [ -n "$resume" ]; then printf 'progress %s %s %s\n' "$1" "$step" "$total"; fi
}

# The game started by a finished install; the script ends.
start_game() {
  restart "" || exit 1
  if [ -t 1 ]; then sleep 4; fi
  exit 0
}

# A number of a version without its leading zeros, as $n; false unless it
# is digits, at most 18 of them significant.
version_number() {
  case $1 in ''|*[!0-9]*) return 1 ;; esac
  n=${1#"${1%%[!0]*}"}
  n=${n:-0}
  [ ${#n} -le 18 ]
}

# The numbers of a version as the game reads one ("v1.2.3", or "1.2" with
# patch 0) as $major $minor $patch; false for anything else.
version_numbers() {
  rest=${1#[vV]}
  case $rest in *.*.*.*|.*|*.|*..*) return 1 ;; *.*) ;; *) return 1 ;; esac
  version_number "${rest%%.*}" || return 1
  major=$n
  rest=${rest#*.}
  version_number "${rest%%.*}" || return 1
  minor=$n
  patch=0
  case $rest in *.*) version_number "${rest#*.}" || return 1; patch=$n ;; esac
}

# Whether the version $1 is older than $2, their numbers compared in turn;
# false when either is no version.
older() {
  version_numbers "$2" || return 1
  set -- "$1" "$major" "$minor" "$patch"
  version_numbers "$1" || return 1
  if [ "$major" != "$2" ]; then [ "$major" -lt "$2" ]; return; fi
  if [ "$minor" != "$3" ]; then [ "$minor" -lt "$3" ]; return; fi
  [ "$patch" -lt "$4" ]
}

# One install of this copy at a time (see the top), from here to the end.
# Taken once the game has closed: an install waiting for its game holds
# nothing.
if ! { command exec 4< "$root"; } 2>/dev/null; then fail "cannot open $root to lock it"; fi
why=$(flock -n -E 75 4 2>&1)
got=$?
if [ $got = 75 ]; then
  say "Waiting for another install of this copy to end..."
  why=$(flock 4 2>&1)
  got=$?
fi
if [ $got != 0 ]; then
  reason "$why"
  fail "cannot lock $root"
fi
why=

if [ -f "$work/committed" ]; then
  committed=1
else
  if [ ! -f "$work/begun" ]; then
    # An earlier install of this copy cut short (its journal begun and not
    # over) stands half done: nothing is installed over it. The game's
    # start finishes or undoes it.
    for other in "$root"/.fwk-update-*; do
      if [ "$other" != "$work" ] && [ -d "$other" ] && ! [ -L "$other" ] && ! present "$other/over" &&
         { present "$other/begun" || present "$other/committed"; }; then
        again=
        fail "an earlier update of this copy was cut short: the game finishes or undoes it when it starts"
      fi
    done
    # A version older than the one the copy holds (another install put it
    # there after this one's game made its check) changes nothing.
    held=$(first_line "$root/corvelquin/version.txt")
    while :; do case $held in *' '|*"$tab"|*"$cr") held=${held%?} ;; *) break ;; esac; done
    if older "$version" "$held"; then
      say "Fablewick Recomp $version was not installed: this copy holds $held, a newer version, so nothing was changed."
      discard
      say "Fablewick Recomp $held starts now."
      start_game
    fi
    # Read whole once before anything is copied or moved: a list that
    # cannot be fails with nothing to put back. A version whose every file
    # is in place already (another install of this copy put it there)
    # changes nothing.
    lines=0
    same=1
    while IFS= read -r f; do
      lines=$((lines + 1))
      if [ -n "$same" ] && ! cmp -s -- "$work/pkg/$f" "$root/$f"; then same=; fi
    done < "$work/files" || :
    whole $lines || fail "$unread"
    if [ -n "$same" ]; then
      say "Fablewick Recomp $version is installed already: every file of it is in place, so nothing was changed."
      discard
      say "Fablewick Recomp $version starts now."
      start_game
    fi
  fi
  if [ -f "$work/backup" ]; then
    IFS= read -r backup < "$work/backup" || :
  elif [ -d "$saves" ]; then
    # Copied under a name that says it is incomplete; only a whole copy
    # takes its own name, and one that failed goes, as does one an earlier
    # install left when it was killed during its copy.
    for cut in "$root"/save-backups/*_before_*.incomplete; do
      if [ -d "$cut" ] && ! [ -L "$cut" ]; then rm -rf -- "$cut" || :; fi
    done
    # A name of its own: an install of this copy in the same second (one
    # that waited for this one, or this for it) numbers its copy.
    made=$root/save-backups/$(date +%Y-%m-%d_%H%M%S)_before_$version
    base=$made
    n=1
    while present "$made" || present "$made.incomplete"; do
      n=$((n + 1))
      made=$base-$n
    done
    ours=
    if ! { try mkdir -p -- "$root/save-backups" && try mkdir -- "$made.incomplete" && ours=1 &&
           try cp -Rp -- "$saves/." "$made.incomplete/" && try mv -f -T -- "$made.incomplete" "$made"; }; then
      if [ -n "$ours" ]; then rm -rf -- "$made.incomplete"; fi
      fail "the save backup failed"
    fi
    backup=$made
    into "$work/saves.before" hashes || fail "cannot write the list of your saves in $work"
    flush
    put "$work/backup" "$backup" || fail "cannot write in $work"
  fi
  # From here on a cut-short install is finished or undone at the next start.
  mark "$work/begun" || fail "cannot write in $work"

  if [ ! -f "$work/placed" ]; then
    step=0
    while IFS= read -r f; do
      progress placing
      if present "$work/pkg/$f"; then
        { folder "$root" "$f" && try mv -f -- "$work/pkg/$f" "$root/$f.fwk-new"; } ||
          fail "cannot place $f"
      elif ! present "$root/$f.fwk-new"; then
        why="missing from the package"
        fail "cannot place $f"
      fi
    done < "$work/files" || fail "cannot read the list of the update's files"
    whole $step || fail "$unread"
    # The new files' bytes reach the disk before any of them is renamed in:
    # after a power cut a name holds a whole file, old or new.
    flush
    mark "$work/placed" || fail "cannot write in $work"
  fi

  step=0
  while IFS= read -r f; do
    progress replacing
    present "$root/$f.fwk-new" || continue  # in place before an interruption
    if ! present "$work/old/$f" && [ ! -e "$work/old/$f.fwk-none" ]; then
      folder "$work/old" "$f" || fail "cannot replace $f"
      if present "$root/$f"; then
        keep "$root/$f" "$work/old/$f" || fail "cannot replace $f"
      else
        mark "$work/old/$f.fwk-none" || fail "cannot replace $f"
      fi
    fi
    try mv -f -- "$root/$f.fwk-new" "$root/$f" || fail "cannot replace $f"
  done < "$work/files" || fail "cannot read the list of the update's files"
  whole $step || fail "$unread"
  # The new version stands: from here on nothing is put back.
  mark "$work/committed" || fail "cannot write in $work"
  committed=1
fi

# Saves written while the update ran (a game started meanwhile) are newer
# than the backup: they stay. Only a save that went missing comes back.
if [ -n "$backup" ] && [ -f "$work/saves.before" ] && ! hashes | cmp -s - "$work/saves.before"; then
  try cp -Rpn -- "$backup/." "$saves/" || fail "your saves changed during the update and a missing one could not be restored"
  colour 33 "Your saves changed during the update; the newer ones were kept (the copy from before is in $backup)."
fi

# A path from a rom.cfg: a relative one counts from the folder of that file.
beside() { case $1 in ''|/*) printf '%s' "$1" ;; *) printf '%s/%s' "$2" "$1" ;; esac; }
# A rom.cfg of the player's beside the entry program that names no ROM any
# more names the game's; none is made where there was none.
if [ -f "$root/rom.cfg" ]; then
  kept=$(beside "$(first_line "$root/rom.cfg")" "$root")
  if [ -z "$kept" ] || [ ! -f "$kept" ]; then
    game_rom=$(beside "$(first_line "$root/build/rom.cfg")" "$root/build")
    if [ -n "$game_rom" ] && [ -f "$game_rom" ]; then
      if ! { put "$root/rom.cfg.fwk-new" "$game_rom" && try mv -f -- "$root/rom.cfg.fwk-new" "$root/rom.cfg"; }; then
        rm -f -- "$root/rom.cfg.fwk-new"
        fail "cannot write rom.cfg"
      fi
      say "Keeping your ROM: $game_rom"
    fi
  fi
fi

try touch -- "$root/$exe" || fail "cannot touch $exe"
rebuild=
if [ -f "$work/rebuild" ]; then rebuild=1; fi
discard
if [ -n "$resume" ]; then
  say "Done: Fablewick Recomp $version is installed."
  exit 0
fi
if [ -n "$rebuild" ]; then
  say "Done. The setup window opens next: press Generate & rebuild to build the new version."
else
  say "Done. Fablewick Recomp $version starts now."
fi
start_game
)SCRIPT";
