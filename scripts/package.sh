#!/usr/bin/env bash
# Builds the Debian package vellorplus_<version>_<arch>.deb in the project
# folder: a release build with Debian's hardening flags in build-deb/, packed
# by CPack, then checked with lintian. Install it with
#   sudo apt install ./vellorplus_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/packages.sh
# Debian's own compiler and linker flags (all hardening: relro, bindnow,
# fortify). CMake reads no CPPFLAGS, so the preprocessor's go with the rest.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DVELLOR_BENCH=OFF >/dev/null
cmake --build build-deb -j"$(nproc)"
(cd build-deb && cpack -G DEB -B "$PWD/package" >/dev/null)
deb=$(ls build-deb/package/vellorplus_*.deb)
cp "$deb" .
deb=$(basename "$deb")
echo "built $deb"
# Errors fail the build; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
