# The window's icon in PNG sizes, rendered at build time from its one drawing,
# packaging/tolvan-verif.svg, with rsvg-convert (Debian package librsvg2-bin). The window carries
# them as resources, so it shows its icon on every system without Qt's SVG plugin; the Debian
# package installs them in the hicolor theme beside the drawing.
set(TOLVAN_ICON_SIZES 16 32 48 64 128 256)
set(TOLVAN_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: it renders the window's icon; install Debian's librsvg2-bin (scripts/setup.sh does).")
endif()

# Adds the PNGs to target's resources, under :/icons/<N>x<N>/tolvan-verif.png.
function(tolvan_add_window_icon target)
  set(_svg ${PROJECT_SOURCE_DIR}/packaging/tolvan-verif.svg)
  set(_pngs)
  foreach(_size IN LISTS TOLVAN_ICON_SIZES)
    set(_png ${TOLVAN_ICON_DIR}/${_size}x${_size}/tolvan-verif.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLVAN_ICON_DIR}/${_size}x${_size}
      COMMAND ${RSVG_CONVERT} --width=${_size} --height=${_size} --output=${_png} ${_svg}
      DEPENDS ${_svg}
      VERBATIM)
    list(APPEND _pngs ${_png})
  endforeach()
  qt_add_resources(${target} tolvan_icons PREFIX /icons BASE ${TOLVAN_ICON_DIR} FILES ${_pngs})
endfunction()
