#!/bin/sh
# The Debian package of the build tree: built by CPack as `make package` builds it, installed
# with dpkg -i into a scratch root, and run from there. Its dependencies must have been
# computed from the binaries (dpkg-shlibdeps), not left empty, and its programs built with the
# distribution's hardening flags.
set -eu
build=${HALFCELL_BUILD_DIR:?}
source_dir=${HALFCELL_SOURCE_DIR:?}
version=${HALFCELL_VERSION:?}
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps file readelf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is missing (Debian packages cmake, dpkg, dpkg-dev, file, binutils)"
    exit 77
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/halfcell-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack did not build the package"; }
deb=$(ls "$scratch"/out/halfcell_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = halfcell ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libc6*libstdc++6*) ;;
  *) fail "dependencies not computed: '$depends'" ;;
esac

# A root of its own: dpkg keeps its database there, and the host's packages do not count, so
# the dependencies (checked above) are not looked for in it.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless \
  --log=/dev/null -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log"; fail "dpkg -i failed"; }
dpkg --root="$root" -s halfcell | grep -qx 'Status: install ok installed' ||
  fail "dpkg does not list halfcell as installed"

[ "$("$root/usr/bin/halfcell" --version)" = "halfcell $version" ] || fail "halfcell --version"
[ "$("$root/usr/bin/halfcell-logger" --version)" = "halfcell-logger $version" ] ||
  fail "halfcell-logger --version"
for file in share/man/man1/halfcell.1.gz share/man/man1/halfcell-logger.1.gz \
  share/doc/halfcell/examples/deck.raw share/doc/halfcell/examples/three_surveys.log; do
  [ -f "$root/usr/$file" ] || fail "/usr/$file is not installed"
done
if dpkg-deb -c "$deb" | grep -q '_test\|_tests\|gtest'; then fail "tests in the package"; fi
programs="halfcell halfcell-logger"
completed="halfcell"
if [ -e "$root/usr/bin/halfcell-report" ]; then
  programs="$programs halfcell-report"
  completed="$completed halfcell-report"
fi

# The bash completion where bash-completion loads it, under each command's name.
completions="$root/usr/share/bash-completion/completions"
for program in $completed; do
  cmp -s "$completions/$program" "$source_dir/completion/halfcell.bash" ||
    fail "the bash completion of $program is not installed"
done

# The station's unit runs the halfcell of the package, and its template stays out.
unit="$root/usr/share/doc/halfcell/examples/halfcell-station.service"
[ -f "$unit" ] || fail "the station unit is not installed"
grep -q '^ExecStart=/usr/bin/halfcell receive ' "$unit" ||
  fail "the station unit runs $(grep '^ExecStart=' "$unit")"
[ ! -e "$unit.in" ] || fail "the unit's template is installed"

# Built with the distribution's hardening flags: a position-independent executable, relro
# bound at start-up, the stack protector, and the fortified calls (each program calls some).
# A build that takes none (the sanitizers' Debug build) is not what `make package` packs.
hardened=${HALFCELL_HARDENED:?}
[ "$hardened" = ON ] || { echo "ok: $(basename "$deb") installed and ran; not a hardened build"; exit 0; }
for program in $programs; do
  binary="$root/usr/bin/$program"
  readelf -hW "$binary" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
  readelf -dW "$binary" | grep -q 'FLAGS_1.*PIE' || fail "$program is not marked PIE"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$program has no relro segment"
  readelf -dW "$binary" | grep -q 'BIND_NOW\|FLAGS_1.*NOW' || fail "$program is not bound at start-up"
  symbols=$(readelf --dyn-syms -W "$binary")
  echo "$symbols" | grep -q '__stack_chk_fail' || fail "$program has no stack protector"
  # In C++ glibc checks the printf family only through a builtin of gcc's, and clang checks
  # only the calls whose object size it sees: a program of clang's may call none.
  fortify=""
  if [ "${HALFCELL_CXX_COMPILER_ID:?}" = GNU ]; then
    echo "$symbols" | grep -q '__[a-z]*_chk@' || fail "$program calls no fortified function"
  else
    fortify=--nofortify
  fi
  # Its own check where devscripts is installed; control-flow protection is not among the
  # flags of this distribution's release.
  if command -v hardening-check >/dev/null 2>&1; then
    hardening-check --nocfprotection $fortify "$binary" >"$scratch/hardening.log" 2>&1 ||
      { cat "$scratch/hardening.log"; fail "hardening-check fails $program"; }
  fi
done
echo "ok: $(basename "$deb") installed and ran; Depends: $depends"
