#!/bin/sh
# Every manual page in man/ renders without a warning, carry the program's version, and halfcell(1)
# explains every error number the program knows, under the message the program shows.
set -eu
source_dir=${HALFCELL_SOURCE_DIR:?}
version=${HALFCELL_VERSION:?}
command -v groff >/dev/null 2>&1 || { echo "SKIP: groff is missing (Debian package groff-base)"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

for page in "$source_dir"/man/*.1; do
  warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed on $page"
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
  if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page"
    [ -z "$warnings" ] || fail "man -l warns on $page: $warnings"
  fi
  head -n 1 "$page" | grep -q "\"halfcell $version\"" || fail "$page is not marked $version"
done

# Every X(name, number, "message") row of the program's table must have its entry:
# .B 69 \(lqmessage\(rq
plain=$(sed -e 's/\\-/-/g' -e 's/\\(lq/"/g' -e 's/\\(rq/"/g' "$source_dir/man/halfcell.1")
table=$(grep -o 'X(k[A-Za-z]*, [0-9]*, "[^"]*")' "$source_dir/ground/errors.h")
[ -n "$table" ] || fail "no error table found in ground/errors.h"
echo "$table" | sed 's/^X(k[A-Za-z]*, \([0-9]*\), "\(.*\)")$/\1|\2/' | while IFS='|' read -r number message; do
  printf '%s\n' "$plain" | grep -qxF ".B $number \"$message\"" ||
    fail "halfcell(1) has no entry for $number \"$message\""
done
echo "ok: every page renders cleanly; every error number has its entry"
