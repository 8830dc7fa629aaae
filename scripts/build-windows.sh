#!/bin/sh
# Builds the program for 64-bit Windows on this Debian machine, from Debian's packages alone:
# the MinGW-w64 cross compiler, and the dependencies (zlib, minizip, SQLite, OpenSSL, Qt) built
# for Windows from Debian's source packages into a cache folder
# ${XDG_CACHE_HOME:-~/.cache}/tolvan-verif/win64-<key>, the key naming their versions and the
# recipes (scripts/windows/dependencies.sh). A dependency already in the cache is not built again.
# Then the project itself in build-win64/ (CMake preset win64), the zip that operators unpack and
# the setup program (NSIS).
#
#   scripts/build-windows.sh                 everything: dependencies, project, zip, setup program
#   scripts/build-windows.sh dependencies    only the dependency cache
#   scripts/build-windows.sh prefix          prints the cache folder when it is complete, else
#                                            exits 1 (builds nothing)
#
# Cold, the dependencies take about 45 minutes on 2 cores (Qt most of them); cached, nothing.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
mode=${1:-all}
case "$mode" in
  all | dependencies | prefix) ;;
  *)
    echo "usage : scripts/build-windows.sh [dependencies|prefix]" >&2
    exit 64
    ;;
esac

triplet=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake
jobs=${TOLVAN_JOBS:-$(nproc)}
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/tolvan-verif
. "$root/scripts/windows/dependencies.sh"

# The version of a source package that apt would fetch: the newest one the source lists name.
source_version() {
  source_versions "$1" | head -n 1
}

# Every version of a source package that the source lists name, newest first.
source_versions() {
  apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V
}

have_sources() {
  for p in $dependency_packages; do
    [ -n "$(source_version "$p")" ] || return 1
  done
}

# The cache key: every source version, the compiler's version, the host Qt's and the recipes.
cache_key() {
  {
    for p in $dependency_packages; do echo "$p $(source_version "$p")"; done
    "$triplet-g++-posix" --version | head -n 1
    dpkg-query -W -f='${Version}\n' qt6-base-dev
    cat "$root/scripts/windows/dependencies.sh" "$toolchain"
  } | sha256sum | cut -c1-12
}

if [ "$mode" = prefix ]; then
  command -v "$triplet-g++-posix" >/dev/null 2>&1 && have_sources || exit 1
  prefix=$cache_root/win64-$(cache_key)
  [ -f "$prefix/.complete" ] || exit 1
  echo "$prefix"
  exit 0
fi

./scripts/setup.sh
if ! have_sources; then
  # Source packages are fetched with apt-get source, which needs the deb-src lists.
  echo "Ajout des sources Debian (deb-src) à la liste d'apt."
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/tolvan-src.list
  fi
  apt-get update -qq
fi
have_sources || {
  echo "build-windows : les paquets source ($dependency_packages) sont introuvables." >&2
  exit 2
}

prefix=$cache_root/win64-$(cache_key)
work=$cache_root/work
mkdir -p "$prefix" "$work"

# Fetches PACKAGE's source package into $work and unpacks its upstream tarball into DEST. When the
# newest version cannot be fetched (a security archive that no longer holds it), older versions
# of the lists are tried in turn; the one built is recorded in $prefix/versions.txt.
fetch_source() {
  package=$1
  dest=$2
  for v in $(source_versions "$package"); do
    rm -rf "$work/dl-$package"
    mkdir -p "$work/dl-$package"
    if (cd "$work/dl-$package" && apt-get source -qq --download-only "$package=$v" >/dev/null 2>&1); then
      orig=$(ls "$work/dl-$package"/*.orig.tar.* | grep -v '\.asc$' | grep -v -- '-www\.' | head -n 1)
      rm -rf "$dest"
      mkdir -p "$dest"
      tar -xf "$orig" -C "$dest" --strip-components=1
      echo "$package $v" >>"$prefix/versions.txt"
      return 0
    fi
  done
  echo "build-windows : impossible de télécharger le paquet source $package." >&2
  return 1
}

for package in $dependency_packages; do
  stamp=$prefix/.built-$package
  [ -f "$stamp" ] && continue
  start=$(date +%s)
  echo "Windows : construction de $package pour $triplet…"
  fetch_source "$package" "$work/$package"
  version=$(sed -n "s/^$package //p" "$prefix/versions.txt" | tail -n 1)
  upstream=$(echo "$version" | sed -e 's/^[0-9]*://' -e 's/[-+~].*//' -e 's/\.dfsg//')
  (build_"$(echo "$package" | tr '-' '_')" "$work/$package" "$upstream")
  rm -rf "$work/$package" "$work/dl-$package"
  touch "$stamp"
  echo "Windows : $package construit en $(($(date +%s) - start)) s."
done
touch "$prefix/.complete"
echo "Dépendances Windows prêtes : $prefix"
[ "$mode" = dependencies ] && exit 0

. "$root/scripts/windows/package.sh"
