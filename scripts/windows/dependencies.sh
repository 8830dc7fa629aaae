# Recipes of the Windows builds of the dependencies, sourced by scripts/build-windows.sh. The
# dependency cache's key is computed from this file's contents: changing a recipe builds them all
# again in a new cache folder.
#
# Each recipe builds from the upstream sources of Debian's source package (the .orig tarball, whose
# checksum apt has checked against the signed .dsc) for x86_64-w64-mingw32 and installs into
# $prefix. zlib, minizip, SQLite and OpenSSL are static libraries (linked into each program); Qt
# is shared (its DLLs go beside the programs), so that the many test programs link quickly.
#
# Set by the caller: $prefix (install folder), $work (scratch folder), $jobs, $toolchain (the
# project's CMake toolchain file), $triplet, and the function unpack_orig PACKAGE VERSION DEST.

# The source packages and the order they are built in.
dependency_packages="zlib minizip sqlite3 openssl qt6-base"

cc_win="$triplet-gcc-posix"
ar_win="$triplet-gcc-ar-posix"
cflags_win="-O2 -g0"

# Builds the objects of the C sources named into a static library.
static_library() {
  out=$1
  shift
  for c in "$@"; do
    "$cc_win" $cflags_win $extra_cflags -c "$c" -o "${c%.c}.o"
  done
  for c in "$@"; do echo "${c%.c}.o"; done | xargs "$ar_win" rcs "$out"
}

write_pc() { # NAME VERSION LIBS [REQUIRES] [CFLAGS]
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: $1
Description: $1 for Windows
Version: $2
Requires: ${4:-}
Libs: -L\${libdir} $3
Cflags: -I\${includedir} ${5:-}
EOF
}

build_zlib() { # SOURCE-FOLDER VERSION
  cd "$1"
  extra_cflags=""
  static_library libz.a adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c \
    gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c
  mkdir -p "$prefix/lib" "$prefix/include"
  cp libz.a "$prefix/lib/"
  cp zlib.h zconf.h "$prefix/include/"
  write_pc zlib "$2" -lz
}

build_minizip() {
  cd "$1"
  [ -d minizip ] && cd minizip
  extra_cflags="-I$prefix/include"
  static_library libminizip.a ioapi.c unzip.c zip.c iowin32.c
  mkdir -p "$prefix/include/minizip"
  cp libminizip.a "$prefix/lib/"
  cp ioapi.h unzip.h zip.h iowin32.h crypt.h "$prefix/include/minizip/"
  write_pc minizip "$2" -lminizip zlib "-I\${includedir}/minizip"
}

build_sqlite3() {
  cd "$1"
  # The amalgamation (sqlite3.c) is generated on the build machine (it needs tclsh), then compiled
  # for Windows with the options of a thread-safe library.
  mkdir -p host
  (cd host && ../configure --disable-tcl >/dev/null && make -s sqlite3.c sqlite3.h >/dev/null)
  extra_cflags="-DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_ENABLE_COLUMN_METADATA"
  cp host/sqlite3.c host/sqlite3.h .
  static_library libsqlite3.a sqlite3.c
  cp libsqlite3.a "$prefix/lib/"
  cp sqlite3.h src/sqlite3ext.h "$prefix/include/" 2>/dev/null || cp sqlite3.h "$prefix/include/"
  write_pc sqlite3 "$2" -lsqlite3
}

build_openssl() {
  cd "$1"
  # Only libcrypto is used; the libraries are static so that no OpenSSL DLL has to ship.
  ./Configure mingw64 --cross-compile-prefix="$triplet-" CC=gcc-posix \
    no-shared no-tests no-engine no-module no-legacy \
    --prefix="$prefix" --libdir=lib >/dev/null
  make -s -j"$jobs" build_libs >/dev/null
  make -s install_dev >/dev/null
}

build_qt6_base() {
  # Core, Gui, Widgets, Test, the windows platform plugin and the Windows/Fusion styles; Qt's
  # bundled zlib, PCRE2, libpng, FreeType and HarfBuzz; the host tools (moc, rcc, uic) are the
  # build machine's Qt of the same version. Debian's tarball leaves out the tablet library that
  # the Windows plugin would use, hence tabletevent off. Qt 6.4 builds its DirectWrite font
  # database into Gui only with Direct2D, while the Windows plugin asks for it whenever DirectWrite 3
  # is on: without Direct2D, DirectWrite 3 must be off too (the plugin then uses GDI's fonts).
  cmake -S "$1" -B "$1/build-win64" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTOLVAN_WIN64_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -print-multiarch)/cmake" \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl_desktop=OFF -DFEATURE_opengl_dynamic=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_sql_sqlite=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_style_windowsvista=ON -DFEATURE_style_fusion=ON >"$1/configure.log" 2>&1 ||
    { tail -40 "$1/configure.log" >&2; return 1; }
  cmake --build "$1/build-win64" --parallel "$jobs" >"$1/build.log" 2>&1 ||
    { grep -B2 -A8 -m3 "error" "$1/build.log" >&2; return 1; }
  cmake --install "$1/build-win64" >/dev/null
}
