# GoogleTest and GoogleMock built from the sources Debian ships (package googletest, which
# libgtest-dev brings) for a target that Debian's own libraries do not serve (Windows). Its CMake
# files name the GTest:: targets themselves.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(_target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_target})
    add_library(GTest::${_target} ALIAS ${_target})
  endif()
endforeach()
