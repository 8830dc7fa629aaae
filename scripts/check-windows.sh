#!/bin/sh
# Compiles every source of the core library, the window and tolvanctl for Windows, syntax only,
# with Debian's MinGW-w64 cross compiler: every .cpp under src/ except the *_posix.cpp files (so
# the *_win.cpp files are checked, and a new source is checked without editing this script).
# Fails on any error or warning. With file arguments, checks only those (a quick look at one file).
#
# What it proves: the Windows sources parse and type-check against the Windows API headers of
# MinGW-w64 and the Qt, OpenSSL, SQLite and minizip headers. What it does not: nothing is linked
# (a function declared in a header and defined for Linux only goes unnoticed), and the Qt and
# OpenSSL headers are Debian's, configured for Linux, so a Qt feature that a Windows Qt builds
# differently is seen as Linux has it.
set -eu
cd "$(dirname "$0")/.."

cxx=${TOLVAN_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "check-windows: $cxx introuvable (paquet g++-mingw-w64-x86-64-posix, scripts/setup.sh l'installe)" >&2
  exit 2
fi
multiarch=$(gcc -print-multiarch)
qt=/usr/include/$multiarch/qt6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only the libraries' own headers may come from /usr/include: putting that folder on the include
# path would let glibc's headers (unistd.h, sys/stat.h…) stand in for Windows' own and hide the
# very mistakes this check is for. So the OpenSSL, SQLite and zlib headers are linked into a folder
# of their own; OpenSSL's two configuration headers live in the multiarch folder and join them.
mkdir -p "$work/include/openssl" "$work/generated"
ln -s /usr/include/openssl/* /usr/include/"$multiarch"/openssl/* "$work/include/openssl/"
for header in sqlite3.h sqlite3ext.h zlib.h zconf.h; do
  ln -s "/usr/include/$header" "$work/include/$header"
done

# The build settings header, as CMake would write it: the version from the project, a placeholder
# for every other setting (their values do not matter to the compiler).
version=$(sed -n 's/^project(tolvan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sed -e "s/@PROJECT_VERSION@/$version/" -e 's/@[A-Z_]*@/windows-check/g' src/app/BuildConfig.h.in \
  >"$work/generated/BuildConfig.h"

# Qt's headers need nothing more for a Windows target: qsystemdetection.h sees _WIN32 and takes the
# Windows paths of its own headers. UNICODE and _UNICODE are what Qt's CMake package gives every
# Windows target (the wide-character Win32 API); the QT_ defines are the project's own
# (cmake/CommonConfig.cmake).
if [ "$#" -gt 0 ]; then
  files=$*
else
  files=$(find src -name '*.cpp' ! -name '*_posix.cpp' | LC_ALL=C sort)
fi

set -- -fsyntax-only -std=c++20 -Wall -Wextra -Werror \
  -DUNICODE -D_UNICODE \
  -DQT_NO_CAST_FROM_ASCII -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT -DQT_NO_FOREACH \
  -Isrc -I"$work/generated" \
  -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" \
  -isystem "$work/include" -isystem /usr/include/minizip

count=0
failed=0
for file in $files; do
  count=$((count + 1))
  if "$cxx" "$@" "$file"; then
    echo "ok      $file"
  else
    echo "ÉCHEC   $file"
    failed=$((failed + 1))
  fi
done
echo "check-windows: $count sources compilés pour Windows ($cxx -fsyntax-only), $failed en échec."
[ "$failed" -eq 0 ]
