#!/bin/sh
# Makes the lzh fixtures beside this script with jlha (Debian's jlha-utils):
# JA1ABC.qdb compressed with lh5, lh6 and lh7; lhasa checks each.
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 "$here/make_source.py" JA1ABC.qdb
for m in 5 6 7; do
    jlha "ao$m" "lh$m.lzh" JA1ABC.qdb >/dev/null
    lhasa t "lh$m.lzh" >/dev/null
    cp "lh$m.lzh" "$here/"
done
