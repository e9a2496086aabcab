#!/bin/sh
# Makes the gzip fixtures of tests/qctool/data with the gzip program (package gzip) and records
# what zcat and wc make of them, so the unit tests compare the gzip line reader with zcat without
# needing either at test time.
set -eu
cd "$(dirname "$0")/../qctool/data"
# CR-LF ends, an empty line, a line of 40 characters, a long last line without a line feed.
printf 'id1 0 1 2\r\nid2 2 2 1\r\n\r\nabcdefghijklmnopqrstuvwxyz0123456789ABCD\nshort\n\n\nlast line has no line feed and is long enough to be cut' > mixed.txt
gzip -9 -c mixed.txt > mixed.txt.gz          # keeps the name: FNAME set
gzip -n -1 -c mixed.txt > mixed_noname.gz    # no name
zcat mixed.txt.gz > mixed.zcat
# Line count: zcat | wc -l, plus one for the unterminated last line.
echo $(( $(zcat mixed.txt.gz | wc -l) + 1 )) > mixed.count
rm mixed.txt
