#!/bin/sh
# Which library a new source file lands in is decided by its folder, never by its name: a copy
# of the sources with a new file in each folder, whose names hold the words of the other
# library's files, is configured, and each file must be in its folder's library. The top
# CMakeLists.txt names no source file but the executable's main.cpp, so that no name can
# take a file out of its folder's library.
set -eu
source_dir=${HALFCELL_SOURCE_DIR:?}
for tool in git tar; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is missing"; exit 77; }
done
git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1 ||
  { echo "SKIP: the sources are not a git checkout"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/halfcell-lists-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$scratch/src"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null) | tar -xf - -C "$scratch/src"
# file, then the library it belongs in
cases="ground/failure_like_name.cpp core
platform/console_like_name.cpp core
textrec/screen_like_name.cpp core
grid/convert_survey_like_name.cpp core
devices/plain_name.cpp program
shell/failure_like_name.cpp program
survey/serial_like_name.cpp program
reception/terminal_like_name.cpp program
app/keyboard_like_name.cpp program"
named=$(grep -no '[A-Za-z0-9_/]*[A-Za-z0-9_]\.cpp' "$source_dir/CMakeLists.txt" |
  grep -v ':app/main\.cpp$') &&
  fail "CMakeLists.txt names a source file: $named"
echo "$cases" | while read -r file library; do
  echo "int Marker$(echo "$file" | tr -c 'A-Za-z0-9\n' _)() { return 1; }" >"$scratch/src/$file"
done
cmake -S "$scratch/src" -B "$scratch/build" -G "Unix Makefiles" -DHALFCELL_TESTS=OFF \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "configure"; }
echo "$cases" | while read -r file library; do
  for other in core program; do
    if grep -q "$file\.o:" "$scratch/build/CMakeFiles/halfcell_$other.dir/build.make"; then
      [ "$other" = "$library" ] || fail "$file is built into halfcell_$other"
      found=1
    fi
  done
  [ "${found:-}" = 1 ] || fail "$file is built into no library"
  found=
done
echo "ok: each new file is built into its folder's library"
