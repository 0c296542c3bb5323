#!/bin/sh
# Debian's own checker on the package that `make package` builds: no error and no warning
# (the copyright file, the changelog, compressed manual pages, a description that fits).
set -eu
build=${HALFCELL_BUILD_DIR:?}
for tool in cpack lintian; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is missing (Debian packages cmake, lintian)"
    exit 77
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/halfcell-lintian-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "FAIL: cpack did not build the package"; exit 1; }
deb=$(ls "$scratch"/out/halfcell_*.deb)
# Lintian's own exit status counts errors only; warnings must fail this test too.
lintian --tag-display-limit 0 --fail-on none "$deb" >"$scratch/lintian.log" 2>&1 || {
  cat "$scratch/lintian.log"
  echo "FAIL: lintian did not run"
  exit 1
}
if grep -E '^[EW]: ' "$scratch/lintian.log"; then
  echo "FAIL: lintian has errors or warnings on $(basename "$deb")"
  exit 1
fi
description=$(dpkg-deb -f "$deb" Description)
for program in halfcell-logger halfcell-report "halfcell receives"; do
  case "$description" in
    *"$program"*) ;;
    *) echo "FAIL: the description does not name $program"; exit 1 ;;
  esac
done
echo "ok: lintian passes $(basename "$deb")"
