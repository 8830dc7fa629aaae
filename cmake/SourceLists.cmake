# The CMakeLists of src/, tests/, bench/ and fuzz/ name every source file in lists. A .cpp file in
# no list would silently not be built: these checks stop the configure instead.

# Notes the files (paths from the current folder) as listed. SYSTEM says where they are built:
# ANY, POSIX or WINDOWS, as their names must say too (neither suffix, _posix.cpp, _win.cpp). A
# listed file that does not exist stops the configure, one of the other system's lists included.
function(tolvan_note_sources system)
  file(RELATIVE_PATH _lists ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
  foreach(_file IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH _file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE _path)
    file(RELATIVE_PATH _shown ${PROJECT_SOURCE_DIR} ${_path})
    if(NOT EXISTS ${_path})
      message(FATAL_ERROR "${_shown} is in a source list of ${_lists} but does not exist.")
    endif()
    if(_file MATCHES "_posix\\.cpp$")
      set(_for POSIX)
    elseif(_file MATCHES "_win\\.cpp$")
      set(_for WINDOWS)
    else()
      set(_for ANY)
    endif()
    if(NOT _for STREQUAL system)
      string(REPLACE ANY "both systems'" _which ${system})
      message(FATAL_ERROR "${_shown} is in a list of ${_which} files in ${_lists}: a file named "
                          "*_posix.cpp goes in a POSIX list, *_win.cpp in a Windows list, any other in a list of both systems' files.")
    endif()
    set_property(GLOBAL APPEND PROPERTY TOLVAN_LISTED_SOURCES ${_path})
  endforeach()
endfunction()

# Stops the configure when a .cpp file under the current folder is in no list. The search is
# repeated at each build, so a file added since the last configure is caught too.
function(tolvan_check_source_lists)
  file(RELATIVE_PATH _lists ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
  file(GLOB_RECURSE _unlisted CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  get_property(_listed GLOBAL PROPERTY TOLVAN_LISTED_SOURCES)
  foreach(_path IN LISTS _listed)
    list(REMOVE_ITEM _unlisted ${_path})
  endforeach()
  if(_unlisted)
    set(_names "")
    foreach(_path IN LISTS _unlisted)
      file(RELATIVE_PATH _shown ${PROJECT_SOURCE_DIR} ${_path})
      string(APPEND _names "\n  ${_shown}")
    endforeach()
    message(FATAL_ERROR "These files are in no source list of ${_lists}, so nothing would build "
                        "them:${_names}\nAdd each to the list of its room there (docs/development.md).")
  endif()
endfunction()
