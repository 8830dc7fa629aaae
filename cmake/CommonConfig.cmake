# Warnings and Qt strictness shared by every target of the project.
add_library(tolvan_options INTERFACE)
target_compile_options(tolvan_options INTERFACE -Wall -Wextra)
if(TOLVAN_WERROR)
  target_compile_options(tolvan_options INTERFACE -Werror)
endif()
target_compile_definitions(tolvan_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH)
if(TOLVAN_SANITIZE)
  target_compile_options(tolvan_options INTERFACE -fsanitize=${TOLVAN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tolvan_options INTERFACE -fsanitize=${TOLVAN_SANITIZE})
endif()
# Undefined behaviour stops the run, so libFuzzer keeps the input like for a crash.
if(TOLVAN_FUZZ)
  target_compile_options(tolvan_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(tolvan_options INTERFACE -fsanitize=address,undefined)
endif()
