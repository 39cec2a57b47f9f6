#!/bin/sh
# tools/package.sh [--reproducible] [BUILD_DIR]: builds the Debian package as the distribution builds its own and
# checks it. The flags are dpkg-buildflags' (-O2 -g, the stack protector, _FORTIFY_SOURCE, relro and now); the
# time stamps come from the last commit (SOURCE_DATE_EPOCH) and the debug information names the source and the
# build folder as ".", so two builds of one commit give the same .deb, in the same folder or in two. The checks
# (lintian --pedantic, desktop-file-validate, appstreamcli validate --pedantic, hardening-check) need the Debian
# packages lintian, desktop-file-utils, appstream and devscripts; one that is missing is named and skipped.
# --reproducible builds the package a second time in a folder of its own and compares the two byte for byte.
set -eu
reproducible=0
if [ "${1:-}" = --reproducible ]; then
    reproducible=1
    shift
fi
top=$(cd "$(dirname "$0")/.." && pwd -P)
mkdir -p "${1:-$top/build-deb}"
build=$(cd "${1:-$top/build-deb}" && pwd -P)
# dpkg-buildflags maps the current folder to "." in the debug information: that must be the sources.
cd "$top"

SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all

# The package's programs, in usr/bin.
programs="Velmora velmora-cli velmora-newdb velmora-copydb"

# Builds the package in folder $1 and prints the .deb's path.
package() {
    # Bookworm's dpkg-buildflags leaves out the stack clash and control flow protections its compiler has. The
    # build folder's own paths (generated sources, each object's folder) go to "." too, the later map winning.
    cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) -fstack-clash-protection"
    cxxflags="$cxxflags -fcf-protection -ffile-prefix-map=$1=."
    ldflags=$(dpkg-buildflags --get LDFLAGS)
    cmake -S "$top" -B "$1" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$cxxflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >&2
    # rcc writes the commit's time into the resources, but does not run again when only that time changed.
    find "$1" -path '*/.rcc/qrc_*.cpp' -delete
    # shellcheck disable=SC2086
    cmake --build "$1" -j"${JOBS:-5}" --target $programs velmora_packaging >&2
    rm -f "$1"/velmora_*.deb "$1"/velmora-dbgsym_*.ddeb "$1"/velmora-dbgsym_*.deb
    (cd "$1" && cpack -G DEB) >&2
    relativeDebugSums "$1"
    ls "$1"/velmora_*.deb
}

# CPack writes the debug package's md5sums with the absolute paths of its staging folder, which are no files of
# the package and differ from one build folder to the next: they are written again relative, as dpkg wants them.
relativeDebugSums() {
    for ddeb in "$1"/velmora-dbgsym_*.ddeb; do
        tree=$(mktemp -d)
        chmod 755 "$tree"
        dpkg-deb -R "$ddeb" "$tree"
        sed -i 's|^\([0-9a-f]*  \)/.*/velmora-[^/]*-dbgsym/|\1|' "$tree/DEBIAN/md5sums"
        dpkg-deb --root-owner-group -Zgzip -b "$tree" "$ddeb" >&2
        rm -rf "$tree"
    done
}

deb=$(package "$build")
echo "package: $deb"

failed=0
unpacked=$(mktemp -d)
again=$(mktemp -d)
trap 'rm -rf "$unpacked" "$again"' EXIT
if [ $reproducible = 1 ]; then
    package "$again" >/dev/null
    echo "== cmp of the packages built in $build and in a second folder"
    for file in "$deb" "$build"/velmora-dbgsym_*.ddeb; do
        cmp "$file" "$again/$(basename "$file")" || failed=1
    done
fi

check() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "skipped: $1 is not installed"
        return
    fi
    echo "== $*"
    "$@" || failed=1
}
dpkg-deb -x "$deb" "$unpacked"
check lintian --pedantic --fail-on error,warning,info,pedantic "$deb"
check desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
check appstreamcli validate --pedantic --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
# Control flow integrity is not asked: the linker marks a binary IBT/SHSTK only when every object in it is, and
# bookworm's glibc start files (Scrt1.o, crti.o, crtn.o of libc6-dev) are not; every object of ours is.
# shellcheck disable=SC2046
check hardening-check --nocfprotection $(for program in $programs; do echo "$unpacked/usr/bin/$program"; done)
exit $failed
