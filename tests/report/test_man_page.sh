#!/bin/sh
# halfcell-report(1) renders without a warning and carries the program's version.
set -eu
page=${HALFCELL_SOURCE_DIR:?}/man/halfcell-report.1
version=${HALFCELL_VERSION:?}
command -v groff >/dev/null 2>&1 || { echo "SKIP: groff is missing (Debian package groff-base)"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed on $page"
[ -z "$warnings" ] || fail "groff warns on $page: $warnings"
if command -v man >/dev/null 2>&1; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page"
  [ -z "$warnings" ] || fail "man -l warns on $page: $warnings"
fi
head -n 1 "$page" | grep -q "\"halfcell $version\"" || fail "$page is not marked $version"
# Every option of --help is documented.
for option in --output --format --interval --spacing --units --electrode --thresholds \
    --geotiff --stats --json --show --help --version; do
  sed 's/\\-/-/g' "$page" | grep -q -- "$option" || fail "$page does not mention $option"
done
echo "ok: halfcell-report(1) renders cleanly"
