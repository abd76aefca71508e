#!/bin/sh
# A fuzz target leaves nothing in the temporary folder, and removes the folder an earlier
# run left when the fuzzer ended it at once (here of a process id above any the system
# gives). Usage: leaves_no_folder.sh TARGET CORPUS
t=$(mktemp -d) || exit 1
mkdir "$t/orva_text_fuzz_2147483646_x" && : >"$t/orva_text_fuzz_2147483646_x/table.txt.log"
TMPDIR="$t" "$1" "$2" >/dev/null 2>&1
status=$?
left=$(ls -A "$t")
rm -rf "$t"
[ -z "$left" ] || echo "left in the temporary folder: $left"
[ $status -eq 0 ] && [ -z "$left" ]
