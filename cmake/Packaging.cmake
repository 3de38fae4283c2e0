# What the package installs beside the two programs, and the .deb itself, laid out as Debian
# expects (lintian finds no error): stripped programs, gzipped man pages, a copyright file
# and a changelog under /usr/share/doc/picvora, an extended description, a CJK font.

# The menu entry and its icon, the AppStream record, a user service that runs the album
# host with its demo member (systemctl --user enable --now picvora-albumhost), and the user
# timer that checks the followed members (systemctl --user enable --now picvora-update.timer).
install(FILES data/org.picvora.Picvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/picvora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/org.picvora.Picvora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/picvora-albumhost.service data/picvora-update.service data/picvora-update.timer
    DESTINATION lib/systemd/user)

# Man pages and the changelog go in gzipped, without a name or time in the gzip header, so
# that the same sources give the same package.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(picvora_gzipped)
foreach(source data/man/picvora.1 data/man/albumhost.1 data/man/picvora-get.1 data/changelog)
    get_filename_component(name ${source} NAME)
    set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}.gz)
    add_custom_command(OUTPUT ${gzipped}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/gzipped
        COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/${source} > ${gzipped}
        DEPENDS ${source}
        COMMENT "Compressing ${source}"
        VERBATIM)
    list(APPEND picvora_gzipped ${gzipped})
endforeach()
add_custom_target(picvora_gzipped ALL DEPENDS ${picvora_gzipped})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/picvora.1.gz
    ${CMAKE_CURRENT_BINARY_DIR}/gzipped/albumhost.1.gz
    ${CMAKE_CURRENT_BINARY_DIR}/gzipped/picvora-get.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/copyright ${CMAKE_CURRENT_BINARY_DIR}/gzipped/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/picvora)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "picvora")
set(CPACK_PACKAGE_CONTACT "Picvora developers <picvora@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lists a member's photo albums and saves their pictures in bulk")
set(CPACK_PACKAGE_DESCRIPTION
    "Picvora lists the photo albums one member has published on a web photo-album
service, shows a chosen album as a scrolling gallery of thumbnails with a
numbered, captioned check box under each, and saves the checked pictures, or
all of them, at full size into a folder you pick. Ten transfers run at a time,
and a file already in the folder is never overwritten.
.
The package also holds albumhost, a small web server that serves a demo member
or folders of your own pictures in the same page form, over HTTP or HTTPS, and
a user service that runs it on 127.0.0.1:8642.")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's texts are Chinese: without a CJK font every caption is a row of boxes. Qt's
# own texts (dialog buttons, the folder picker) come from its translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
