#!/bin/sh
# The Windows build under Wine, over links that the host made (the Windows
# build's C++ library cannot make links itself, so there
# Program.LinkedDirectoriesAreWalkedOnce is skipped). Wine shows a POSIX link
# to a directory as a directory: neither a link back up the tree nor a second
# way into a directory is walked again.
#
# Usage: wine_links_test.sh EMULATOR XMLSWEEP_EXE
set -eu
emulator=$1
exe=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

mkdir "$root/a"
printf x > "$root/a/x.xml"
ln -s .. "$root/a/up"
ln -s a "$root/link"

status=0
(cd "$root" && "$emulator" "$exe") || status=$?
win=$("$emulator" winepath -w "$root" | tr -d '\r')
# The directory is reported by the way the walk met it first, which depends on
# the order the system lists "a" and "link" in.
failure="ParseError : x.xml Line:1, Col:1 '<' expected"
for way in a link; do
  printf '%s\r\n' "$failure" "CheckFile:$win\\$way\\x.xml Fail~~" > "$root/want-$way"
  printf 'Total 1 Files Verification Failed' >> "$root/want-$way"
done

if [ "$status" -ne 1 ] || { ! cmp -s "$root/result.txt" "$root/want-a" && ! cmp -s "$root/result.txt" "$root/want-link"; }; then
  echo "exit status $status, expected 1; result.txt:"
  cat "$root/result.txt"
  exit 1
fi
echo "walked the linked directory once: status 1, report as expected"
