#!/usr/bin/env bash
# scripts/check-clean-tree over a small repository: a file planted after the
# snapshot fails the compare and is named; files that were there before, and
# files git ignores, do not count.
#   check_clean_tree_test.sh CHECK_SCRIPT SCRATCH
set -euo pipefail
check=$1
repo=$2/repo
rm -rf "$repo"
mkdir -p "$repo"
cd "$repo"
git init -q .
printf '/build/\n' >.gitignore
echo kept >kept.txt
git add . && git -c user.name=t -c user.email=t@t commit -q -m init
echo untracked-before >old.txt
"$check" snapshot ../list
mkdir -p build && echo ignored >build/out.o
"$check" compare ../list || { echo "FAIL: an ignored file or an old untracked one counted"; exit 1; }
mkdir -p sub && echo stray >sub/imgui.ini
if out=$("$check" compare ../list); then
  echo "FAIL: a planted file passed the check"; exit 1
fi
case "$out" in *"sub/imgui.ini"*) ;; *) echo "FAIL: the planted file is not named: $out"; exit 1 ;; esac
case "$out" in *"old.txt"*) echo "FAIL: a file there before the snapshot was named"; exit 1 ;; esac
echo "check-clean-tree: planted file caught"
