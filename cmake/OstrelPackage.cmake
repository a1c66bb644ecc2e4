# The Debian package: `cpack -G DEB` in the build folder packs what `cmake --install` installs
# (both programs, the menu entry, the icons, the AppStream file, the manual pages, the bash
# completion, the copyright and changelog files) under /usr, with the library dependencies found
# by dpkg-shlibdeps. lintian checks the result (tests/package).
set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR Halvorn)
set(OSTREL_MAINTAINER "Halvorn <ostrel@halvorn.org>" CACHE STRING "The package's Maintainer field")
set(CPACK_PACKAGE_CONTACT "${OSTREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Photo and video importer with every copy verified")
# Lines of the extended description stay under 80 columns, as Debian policy asks.
set(CPACK_PACKAGE_DESCRIPTION "Ostrel imports photos and videos from memory cards, folders, cameras
and phones, proves every copy by SHA-256, makes a backup copy and
remembers what it has imported.
It comes with the ostrel-cli command for terminals and scripts.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ostrel)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders as a package has them, whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Used at run time but not linked: eject through udisks2, the Pictures folder through
# xdg-user-dir, and Qt's own texts (standard buttons) in Russian.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, xdg-user-dirs, qt6-translations-l10n")

# The compiler's identification notes are of no use in an installed program (Debian's own
# packaging tools drop them too).
if(CMAKE_OBJCOPY)
  install(CODE "
    foreach(program ${CMAKE_INSTALL_BINDIR}/ostrel ${CMAKE_INSTALL_BINDIR}/ostrel-cli
                    ${CMAKE_INSTALL_LIBEXECDIR}/ostrel/ostrel-decoder)
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\")
      if(EXISTS \"\${file}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${file}\")
      endif()
    endforeach()")
endif()

include(CPack)
