# Installation and the Debian package.
# The Windows package (zip and setup program) is made by scripts/windows/package.sh.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)
install(FILES packaging/tolvan-verif.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/tolvan-verif.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The service-control stand-in is for hosts without Windows services: shipped, never on PATH.
install(PROGRAMS tools/servicectl/net tools/servicectl/sc tools/servicectl/servicectl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvan-verif/servicectl)
install(FILES samples/archive-fiscale-2024-01-01.csv samples/archive-fiscale-2024-01-01.sig
              samples/archive-fiscale-2024-01-02.csv samples/archive-fiscale-2024-01-02.sig
              samples/archive-fiscale-2024-01-02.zip
              samples/archive-fiscale-2024-01-03.csv samples/archive-fiscale-2024-01-03.sig
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvan-verif/samples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvan-verif)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Exploitation <exploitation@example.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vérification des archives fiscales signées et maintenance des instances Tolvan")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin, and Qt's French catalogue for its standard dialogs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
