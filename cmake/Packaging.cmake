# Installation and the Debian package.
# The Windows package (zip and setup program) is made by scripts/windows/package.sh.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
install(FILES packaging/tolvan-verif.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/tolvan-verif.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(_size IN LISTS TOLVAN_ICON_SIZES)
  install(FILES ${TOLVAN_ICON_DIR}/${_size}x${_size}/tolvan-verif.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
# The service-control stand-in is for hosts without Windows services: shipped, never on PATH.
install(PROGRAMS tools/servicectl/net tools/servicectl/sc tools/servicectl/servicectl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvan-verif/servicectl)
install(FILES samples/archive-fiscale-2024-01-01.csv samples/archive-fiscale-2024-01-01.sig
              samples/archive-fiscale-2024-01-02.csv samples/archive-fiscale-2024-01-02.sig
              samples/archive-fiscale-2024-01-02.zip
              samples/archive-fiscale-2024-01-03.csv samples/archive-fiscale-2024-01-03.sig
              samples/cle-publique-exemple.pem
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvan-verif/samples)

# The manual pages and the changelog, gzipped as Debian keeps them. tolvanctl's page is made by
# help2man from its help (laid out by packaging/man/tolvanctl-help.awk) and the sections of
# packaging/man/tolvanctl.h2m, with help2man's French section names: the French locale it needs
# is compiled into the build tree, so the build needs no locale of the system's; the page carries
# the date of the changelog's last entry, so that a rebuild gives the same page. The window cannot
# run without a display, so its page is written by hand.
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
find_program(LOCALEDEF localedef)
if(NOT HELP2MAN OR NOT GZIP OR NOT LOCALEDEF OR NOT EXISTS /usr/share/i18n/locales/fr_FR)
  message(FATAL_ERROR "help2man, gzip, localedef or the locale sources are missing: they make the manual pages; "
                      "install Debian's help2man and locales (scripts/setup.sh does).")
endif()
set(_out ${CMAKE_BINARY_DIR}/packaging)
set(_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${_changelog} _trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" _release_date "${_trailer}")
execute_process(COMMAND date "--date=${_release_date}" +%s OUTPUT_VARIABLE _release_epoch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_changelog})

add_custom_command(OUTPUT ${_out}/locale/fr_FR.UTF-8/LC_CTYPE
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/locale
  COMMAND ${LOCALEDEF} --inputfile=fr_FR --charmap=UTF-8 ${_out}/locale/fr_FR.UTF-8
  VERBATIM)
# help2man runs the program it documents; this one gives tolvanctl's help in the layout it reads.
file(GENERATE OUTPUT ${_out}/help/tolvanctl
  CONTENT "#!/bin/sh\n\"$<TARGET_FILE:tolvanctl>\" \"$@\" | awk -f \"${PROJECT_SOURCE_DIR}/packaging/man/tolvanctl-help.awk\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_custom_command(OUTPUT ${_out}/tolvanctl.1.gz
  COMMAND ${CMAKE_COMMAND} -E env LOCPATH=${_out}/locale SOURCE_DATE_EPOCH=${_release_epoch}
          ${HELP2MAN} --no-info --section=1 --locale=fr_FR.UTF-8 --version-string=${PROJECT_VERSION}
          --include=${PROJECT_SOURCE_DIR}/packaging/man/tolvanctl.h2m --output=${_out}/tolvanctl.1 ${_out}/help/tolvanctl
  COMMAND ${GZIP} -9nf ${_out}/tolvanctl.1
  DEPENDS tolvanctl ${_out}/locale/fr_FR.UTF-8/LC_CTYPE ${_out}/help/tolvanctl
          packaging/man/tolvanctl.h2m packaging/man/tolvanctl-help.awk
  VERBATIM)
configure_file(packaging/man/tolvan-verif.1.in ${_out}/tolvan-verif.1 @ONLY)
add_custom_command(OUTPUT ${_out}/tolvan-verif.1.gz
  COMMAND ${GZIP} -9nkf ${_out}/tolvan-verif.1
  DEPENDS ${_out}/tolvan-verif.1
  VERBATIM)
add_custom_command(OUTPUT ${_out}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${_changelog} ${_out}/changelog
  COMMAND ${GZIP} -9nf ${_out}/changelog
  DEPENDS ${_changelog}
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${_out}/tolvanctl.1.gz ${_out}/tolvan-verif.1.gz ${_out}/changelog.gz)
install(FILES ${_out}/tolvanctl.1.gz ${_out}/tolvan-verif.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/debian/README packaging/debian/copyright ${_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvan-verif)
# lintian takes the French words of the programs and their texts for misspelt English ones.
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME tolvan-verif)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvan-verif)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Exploitation <exploitation@example.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vérification des archives fiscales signées et maintenance des instances Tolvan")
# The body of the Debian description; CPack puts the summary above it and a "." in each blank line.
set(CPACK_PACKAGE_DESCRIPTION [=[
L'outil de l'opérateur d'un serveur qui héberge jusqu'à 800 instances Tolvan
numérotées. Il vérifie une archive fiscale journalière, un export CSV et sa
signature RSA-PSS détachée, avec la clé publique des archives, et répond
« ✓ SIGNATURE VALIDE » ou « ✗ SIGNATURE INVALIDE ».

La fenêtre tolvan-verif vérifie une archive et sa signature. La ligne de
commande tolvanctl fait le même travail sans écran et davantage : archives
livrées en ZIP, dossiers d'archives, audit d'un exercice d'une instance ou de
tout le serveur, et les opérations de maintenance du serveur (déploiement,
services, nettoyage des sauvegardes, pages de retour de session, mises à jour
des bases).

Des archives d'exemple signées et leur clé publique sont installées dans
/usr/share/tolvan-verif/samples.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The build keeps its debugging information; the installed programs go without it.
set(CPACK_STRIP_FILES ON)
# The window needs a platform plugin, and Qt's French catalogue for its standard dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
