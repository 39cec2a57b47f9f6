#!/bin/sh
# tools/package.sh [BUILD_DIR]: builds the Debian package as the distribution builds its own and checks it.
# The flags are dpkg-buildflags' (-O2 -g, the stack protector, _FORTIFY_SOURCE, relro and now); the time stamps
# come from the last commit (SOURCE_DATE_EPOCH), so two builds of one commit give the same .deb. The checks
# (lintian --pedantic, desktop-file-validate, appstreamcli validate --pedantic, hardening-check) need the Debian
# packages lintian, desktop-file-utils, appstream and devscripts; one that is missing is named and skipped.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-deb}

SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Bookworm's dpkg-buildflags leaves out the stack clash and control flow protections its compiler has.
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -fstack-clash-protection -fcf-protection"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$build" -j"${JOBS:-5}" --target Velmora velmora-newdb velmora-copydb velmora_packaging
rm -f "$build"/velmora_*.deb "$build"/velmora-dbgsym_*.ddeb "$build"/velmora-dbgsym_*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/velmora_*.deb)
echo "package: $deb"

failed=0
check() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "skipped: $1 is not installed"
        return
    fi
    echo "== $*"
    "$@" || failed=1
}
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
check lintian --pedantic --fail-on error,warning,info,pedantic "$deb"
check desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
check appstreamcli validate --pedantic --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
# Control flow integrity is not asked: a binary carries the IBT note only when every object linked into it does,
# and bookworm's start files and libraries do not.
check hardening-check --nocfprotection "$unpacked"/usr/bin/Velmora "$unpacked"/usr/bin/velmora-newdb "$unpacked"/usr/bin/velmora-copydb
exit $failed
