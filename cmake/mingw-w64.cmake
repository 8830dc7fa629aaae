# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads variant, whose
# libstdc++ has std::thread and std::mutex). TOLVAN_WIN64_PREFIX names the folder that holds the
# Windows builds of the dependencies (scripts/build-windows.sh fills it); libraries, headers and
# CMake packages are looked up there and in MinGW's own folder, programs on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(CMAKE_AR ${_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT TOLVAN_WIN64_PREFIX AND DEFINED ENV{TOLVAN_WIN64_PREFIX})
  set(TOLVAN_WIN64_PREFIX "$ENV{TOLVAN_WIN64_PREFIX}")
endif()
set(TOLVAN_WIN64_PREFIX "${TOLVAN_WIN64_PREFIX}" CACHE PATH "Windows builds of the dependencies")
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVAN_WIN64_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${TOLVAN_WIN64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for Windows: only the prefix's own .pc files, never the build machine's.
if(TOLVAN_WIN64_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${TOLVAN_WIN64_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Windows programs built here run under Wine (tests, generators).
find_program(TOLVAN_WINE wine)
if(TOLVAN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVAN_WINE})
endif()
