#!/bin/sh
# The Debian package of the build tree: built by CPack as `make package` builds it, installed
# with dpkg -i into a scratch root, and run from there. Its dependencies must have been
# computed from the binaries (dpkg-shlibdeps), not left empty.
set -eu
build=${HALFCELL_BUILD_DIR:?}
version=${HALFCELL_VERSION:?}
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps file; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is missing (Debian packages cmake, dpkg, dpkg-dev, file)"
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
echo "ok: $(basename "$deb") installed and ran; Depends: $depends"
