# The Debian package: `cpack -G DEB` in the build folder packs what `cmake --install` installs
# (both programs, the menu entry, the icons, the AppStream file) under /usr, with the library
# dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR Halvorn)
set(CPACK_PACKAGE_CONTACT "Halvorn")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Photo and video importer with every copy verified")
set(CPACK_PACKAGE_DESCRIPTION "Ostrel imports photos and videos from memory cards, folders, cameras \
and phones, proves every copy by SHA-256, makes a backup copy and remembers what it has imported. \
It comes with the ostrel-cli command for terminals and scripts.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ostrel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Used at run time but not linked: eject through udisks2, the Pictures folder through
# xdg-user-dir, and Qt's own texts (standard buttons) in Russian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, xdg-user-dirs, qt6-translations-l10n")

include(CPack)
