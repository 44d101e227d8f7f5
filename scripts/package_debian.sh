#!/usr/bin/env bash
# Builds the Debian packages of the POSIX build in a build folder of their own, configured for
# /usr (libraries in /usr/lib/<triplet>) with Debian's build flags:
#   libqlsigncsp0     the libraries and the platform's module folder (component libraries)
#   libqlsigncsp-dev  header, unversioned link, CMake package, pkg-config file (development)
#   qlsign            the command line, its manual page and bash completion (tool)
#   package_debian.sh [BUILD_DIR [OUT_DIR]]   defaults: build-deb and BUILD_DIR/packages
# QLSIGN_JOBS sets the build's parallel jobs (default: every core), QLSIGN_PACKAGE_MAINTAINER the
# packages' Maintainer field (default: the CMake setting of that name). Prints the packages' paths.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$source_dir/build-deb}")
out=$(realpath -m "${2:-$build/packages}")
packages=(libqlsigncsp0:libraries libqlsigncsp-dev:development qlsign:tool)

# Hardening and optimisation as Debian builds its packages; CMake reads these on the first
# configure. It takes no CPPFLAGS, so they go with the compilers' flags.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DQLSIGN_WARNINGS_AS_ERRORS=ON -DQLSIGN_BUILD_TESTS=OFF -DQLSIGN_BUILD_BENCHMARKS=OFF \
  -DQLSIGN_SANITIZE=OFF -DQLSIGN_BUILD_FUZZERS=OFF \
  ${QLSIGN_PACKAGE_MAINTAINER:+"-DQLSIGN_PACKAGE_MAINTAINER=$QLSIGN_PACKAGE_MAINTAINER"} >/dev/null
cmake --build "$build" -j "${QLSIGN_JOBS:-$(nproc)}" >/dev/null

# The staging trees are debian/PACKAGE in the build folder, where dpkg-shlibdeps finds the
# shlibs file of the library package for the others.
cd "$build"
for entry in "${packages[@]}"; do rm -rf "debian/${entry%%:*}" "debian/${entry%%:*}.substvars"; done
rm -f debian/files

# One package's files as dh_install, dh_installdocs, dh_compress and dh_fixperms would leave them.
stage() {  # PACKAGE COMPONENT
  local package=$1 component=$2 root=debian/$1
  DESTDIR=$root cmake --install . --component "$component" --strip >/dev/null
  install -D -m 0644 debian/copyright "$root/usr/share/doc/$package/copyright"
  gzip -9n -c debian/changelog > "$root/usr/share/doc/$package/changelog.gz"
  if [[ -d $root/usr/share/man ]]; then
    find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
  fi
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f ! -path "$root/usr/bin/*" -exec chmod 0644 {} +
  mkdir -p "$root/DEBIAN"
}

# The ELF files of a package, for dpkg-shlibdeps.
elf_files() {  # ROOT
  find "$1" -type f ! -path "$1/DEBIAN/*" -exec sh -c \
    'for f; do head -c 4 "$f" | grep -q "^.ELF" && printf "%s\n" "$f"; done' sh {} +
}

control() {  # PACKAGE
  local package=$1 root=debian/$1
  local -a binaries
  mapfile -t binaries < <(elf_files "$root")
  touch "debian/$package.substvars"
  if [[ ${#binaries[@]} -gt 0 ]]; then
    dpkg-shlibdeps -x"$package" -T"debian/$package.substvars" "${binaries[@]}"
  fi
  dpkg-gencontrol -p"$package" -cdebian/control -ldebian/changelog -fdebian/files \
    -T"debian/$package.substvars" -P"$root"
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 -r md5sum > DEBIAN/md5sums)
  chmod 0644 "$root/DEBIAN/md5sums"
}

# The library package first: its shlibs file and ldconfig trigger (no maintainer scripts), which
# the other packages' dependencies are read from.
mkdir -p "$out"
for entry in "${packages[@]}"; do stage "${entry%%:*}" "${entry##*:}"; done
install -m 0644 debian/libqlsigncsp0.shlibs debian/libqlsigncsp0/DEBIAN/shlibs
install -m 0644 debian/libqlsigncsp0.triggers debian/libqlsigncsp0/DEBIAN/triggers
install -D -m 0644 debian/libqlsigncsp0.lintian-overrides \
  debian/libqlsigncsp0/usr/share/lintian/overrides/libqlsigncsp0
for entry in "${packages[@]}"; do
  package=${entry%%:*}
  control "$package"
  dpkg-deb --root-owner-group --build "debian/$package" "$out" >/dev/null
  version=$(dpkg-parsechangelog -ldebian/changelog -SVersion)
  printf '%s\n' "$out/${package}_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
done
