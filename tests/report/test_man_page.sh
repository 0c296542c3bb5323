#!/bin/sh
# halfcell-report(1) documents every option of --help (that it renders cleanly and carries the
# version is checked with the other pages, in tests/packaging/test_man_pages.sh).
set -eu
page=${HALFCELL_SOURCE_DIR:?}/man/halfcell-report.1
fail() { echo "FAIL: $*"; exit 1; }

# Every option of --help is documented.
for option in --output --format --interval --spacing --origin --units --electrode \
    --thresholds --scale --colours --probability --volts --strict --structure --element --date \
    --operator --notes --geotiff --stats --json --show --help --version; do
  sed 's/\\-/-/g' "$page" | grep -q -- "$option" || fail "$page does not mention $option"
done
# ... and --help names no option the page leaves out.
binary=${HALFCELL_REPORT_BINARY:?}
for option in $("$binary" --help | grep -o -- '--[a-z]*' | sort -u); do
  sed 's/\\-/-/g' "$page" | grep -q -- "$option" || fail "$page does not mention $option"
done
echo "ok: halfcell-report(1) documents every option"
