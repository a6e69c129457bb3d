#!/bin/sh
# Runs each fuzz target given briefly with TMPDIR set to an empty folder of its own, and fails when
# anything is left in that folder afterwards. A TMPDIR that is no folder must stop the target, which
# shows that its input file goes there and nowhere else.
set -u
status=0
for target in "$@"; do
  folder=$(mktemp -d) || exit 1
  if TMPDIR=$folder.log "$target" -runs=1 >"$folder.log" 2>&1; then
    echo "$target does not put its input file in TMPDIR"; status=1
  elif ! TMPDIR=$folder "$target" -runs=50 >"$folder.log" 2>&1; then
    echo "$target failed:"; cat "$folder.log"; status=1
  elif [ -n "$(ls -A "$folder")" ]; then
    echo "$target left behind:"; ls -A "$folder"; status=1
  else
    echo "$target: nothing left behind"
  fi
  rm -rf "$folder" "$folder.log"
done
exit $status
