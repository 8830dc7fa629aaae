# Formatting and static analysis targets: format, format-check, tidy.
# The tools come from Debian's clang-format / clang-tidy packages (versioned names accepted).
find_program(CLANG_FORMAT_PROGRAM NAMES clang-format clang-format-14)
find_program(RUN_CLANG_TIDY_PROGRAM NAMES run-clang-tidy run-clang-tidy-14)
find_program(CLANG_TIDY_PROGRAM NAMES clang-tidy clang-tidy-14)
cmake_host_system_information(RESULT _tolvan_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(TOLVAN_TIDY_JOBS ${_tolvan_cores} CACHE STRING "Parallel clang-tidy processes of the tidy targets (the machine's cores)")

file(GLOB_RECURSE _format_files CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
  ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
  ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
  ${PROJECT_SOURCE_DIR}/fuzz/*.cpp ${PROJECT_SOURCE_DIR}/fuzz/*.h)

if(CLANG_FORMAT_PROGRAM)
  add_custom_target(format
    COMMAND ${CLANG_FORMAT_PROGRAM} -i --style=file ${_format_files}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Formatting the sources with clang-format"
    VERBATIM)
  add_custom_target(format-check
    COMMAND ${CLANG_FORMAT_PROGRAM} --dry-run --Werror --style=file ${_format_files}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Checking the formatting of the sources"
    VERBATIM)
else()
  message(STATUS "clang-format not found: no format / format-check targets")
endif()

# clang-tidy reads the compile commands of this build tree. `tidy` checks every source of src/ built
# for this OS (the other OS's platform files are not in the compile commands); `tidy-all` adds the
# tests, benchmarks and fuzz targets (slower). Generated moc files live in the build tree, so
# anchoring the pattern on the source folder leaves them out; the one generated header the sources
# include (the build settings) is written at configure time, so no build is needed first.
function(tolvan_tidy_target name comment)
  set(_patterns)
  foreach(_folder ${ARGN})
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" _escaped "${PROJECT_SOURCE_DIR}/${_folder}/")
    list(APPEND _patterns "^${_escaped}.*\\.cpp$")
  endforeach()
  add_custom_target(${name}
    COMMAND ${RUN_CLANG_TIDY_PROGRAM} -quiet -clang-tidy-binary ${CLANG_TIDY_PROGRAM}
            -p ${PROJECT_BINARY_DIR} -j ${TOLVAN_TIDY_JOBS} ${_patterns}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "${comment}"
    VERBATIM)
endfunction()

if(RUN_CLANG_TIDY_PROGRAM AND CLANG_TIDY_PROGRAM)
  tolvan_tidy_target(tidy "Running clang-tidy over src/" src)
  tolvan_tidy_target(tidy-all "Running clang-tidy over src/, tests/, bench/ and fuzz/" src tests bench fuzz)
else()
  message(STATUS "run-clang-tidy not found: no tidy targets")
endif()
