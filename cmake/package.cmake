# Installation and the Debian package (scripts/package builds it).

include(GNUInstallDirs)

set(LOKKA_HOMEPAGE "https://quorvel.app/" CACHE STRING "The home page the package and its metadata name")
set(LOKKA_MAINTAINER "Quorvel maintainers <maintainers@quorvel.app>" CACHE STRING "The package's maintainer")
set(LOKKA_SCREENSHOTS "${LOKKA_HOMEPAGE}screenshots" CACHE STRING
  "Where the pictures of docs/screenshots are served for the software centre")

set(data ${PROJECT_BINARY_DIR}/data)
configure_file(data/app.quorvel.Lokka.metainfo.xml.in ${data}/app.quorvel.Lokka.metainfo.xml @ONLY)
configure_file(data/lokka.1 ${data}/lokka.1 @ONLY)
configure_file(data/changelog ${data}/changelog @ONLY)
# -n: no name or time in the header, so the same text packs the same bytes.
add_custom_command(OUTPUT ${data}/lokka.1.gz ${data}/changelog.gz
  COMMAND gzip -9nf -k ${data}/lokka.1 ${data}/changelog
  DEPENDS ${data}/lokka.1 ${data}/changelog)
add_custom_target(lokka-docs ALL DEPENDS ${data}/lokka.1.gz ${data}/changelog.gz)
# The helpers beside lokka are told of in its page.
foreach(helper lokka-window lokka-thumbnail)
  file(CREATE_LINK lokka.1.gz ${data}/${helper}.1.gz SYMBOLIC)
endforeach()

install(TARGETS lokka lokka-window lokka-thumbnail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY web DESTINATION ${CMAKE_INSTALL_DATADIR}/lokka)
install(FILES data/app.quorvel.Lokka.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/app.quorvel.Lokka.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/app.quorvel.Lokka-symbolic.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/symbolic/apps)
install(FILES ${data}/app.quorvel.Lokka.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data}/lokka.1.gz ${data}/lokka-window.1.gz ${data}/lokka-thumbnail.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/copyright ${data}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lokka)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lokka)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${LOKKA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file manager with WebDAV transfers and backups")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LOKKA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LOKKA_HOMEPAGE}")
# The libraries the programs link, as dpkg-shlibdeps finds them; libcurl and
# libssl are loaded by the first request, where it cannot see them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libssl3")
# The Trash place reads trash:///, which GVfs provides; without it the place
# says the trash is unavailable and everything else works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gvfs")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary above is its first line; CPack indents these and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quorvel is a desktop file manager (GTK 4 and WebKitGTK) that browses the
folders of the computer and of WebDAV servers, sends files and folders to a
server and fetches them back, and backs folders up to a server every day.

Server passwords are kept in the system keychain (Secret Service).
The command lokka --stdio runs the same engine without a window, for scripts.")
include(CPack)
