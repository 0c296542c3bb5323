#!/bin/sh
# `make install` in a fresh build directory configured as on a machine without any of the
# test packages or the report tool's libraries: it builds and installs the programs, the manual
# pages and the examples under DESTDIR and PREFIX, and builds no test and no report tool.
set -eu
source_dir=${HALFCELL_SOURCE_DIR:?}
version=${HALFCELL_VERSION:?}
command -v make >/dev/null 2>&1 || { echo "SKIP: make is missing"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/halfcell-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

hidden="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"
hidden="$hidden -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DHALFCELL_TMUX=HALFCELL_TMUX-NOTFOUND"
hidden="$hidden -DCMAKE_DISABLE_FIND_PACKAGE_GDAL=ON"
make -C "$source_dir" install JOBS=2 BUILD="$scratch/build" DESTDIR="$scratch/dest" PREFIX=/opt/hc \
  CMAKE_FLAGS="$hidden" >"$scratch/make.log" 2>&1 || { cat "$scratch/make.log"; fail "make install"; }

prefix="$scratch/dest/opt/hc"
for file in bin/halfcell bin/halfcell-logger share/man/man1/halfcell.1.gz \
  share/man/man1/halfcell-logger.1.gz share/doc/halfcell/examples/deck.raw \
  share/doc/halfcell/examples/deck.grd share/doc/halfcell/examples/three_surveys.log; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# Where bash-completion looks under the prefix, under the command's name.
cmp -s "$prefix/share/bash-completion/completions/halfcell" "$source_dir/completion/halfcell.bash" ||
  fail "the bash completion of halfcell is not installed"
# A manual page and a completion come only with their program.
for file in bin/halfcell-report share/man/man1/halfcell-report.1 \
  share/bash-completion/completions/halfcell-report; do
  [ ! -e "$prefix/$file" ] || fail "$file is installed without the report tool's libraries"
done
[ "$("$prefix/bin/halfcell" --version)" = "halfcell $version" ] || fail "halfcell --version"
# The station's unit runs the halfcell installed beside it, under the prefix given.
unit="$prefix/share/doc/halfcell/examples/halfcell-station.service"
grep -q '^ExecStart=/opt/hc/bin/halfcell receive ' "$unit" ||
  fail "the station unit runs $(grep '^ExecStart=' "$unit" || echo nothing)"
[ ! -e "$unit.in" ] || fail "the unit's template is installed"
cmp -s "$prefix/share/doc/halfcell/examples/limit.raw" "$source_dir/examples/limit.raw" ||
  fail "the installed examples differ from the sources"
built_tests=$(find "$scratch/build" -type f -name '*_tests' -perm -u+x)
[ -z "$built_tests" ] || fail "tests were built: $built_tests"
grep -q "Not found, so their tests are not built" "$scratch/make.log" ||
  fail "the configure did not say which test packages it missed"
echo "ok: installed under $prefix without building a test"
