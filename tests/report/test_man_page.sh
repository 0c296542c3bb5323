#!/bin/sh
# halfcell-report(1) documents every option of --help, which the tool writes from its table of
# options (that the page renders cleanly and carries the version is checked with the other
# pages, in tests/packaging/test_man_pages.sh).
set -eu
page=${HALFCELL_SOURCE_DIR:?}/man/halfcell-report.1
binary=${HALFCELL_REPORT_BINARY:?}
fail() { echo "FAIL: $*"; exit 1; }

options=$("$binary" --help | grep -o -- '--[a-z]*' | sort -u)
[ -n "$options" ] || fail "--help names no option"
for option in $options; do
  sed 's/\\-/-/g' "$page" | grep -q -- "$option" || fail "$page does not mention $option"
done
echo "ok: halfcell-report(1) documents every option"
