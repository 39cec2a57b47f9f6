# Installing like a desktop application: the executables in bin/, the guide, its screenshots and the team's
# roles in share/velmora/, the desktop entry, metainfo, icons and manual pages where desktops and man look for
# them; and `cpack -G DEB` for a Debian package of the same tree.

set(VELMORA_SHARED_DIR ${CMAKE_INSTALL_DATADIR}/velmora)
set(VELMORA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora)
set(VELMORA_MAINTAINER "Velmora maintainers <maintainers@velmora.example>")
set(staged ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS Velmora velmora-cli velmora-newdb velmora-copydb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Commands go in lower case; the executable keeps the program's name, which names its data folder too.
file(MAKE_DIRECTORY ${staged})
file(CREATE_LINK Velmora ${staged}/velmora SYMBOLIC)
install(FILES ${staged}/velmora DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES "${CMAKE_SOURCE_DIR}/resources/Velmora User Guide.html" DESTINATION ${VELMORA_SHARED_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/screenshots DESTINATION ${VELMORA_SHARED_DIR}
        FILES_MATCHING PATTERN "*.png")
install(FILES ${CMAKE_SOURCE_DIR}/resources/velmora-team.sql DESTINATION ${VELMORA_SHARED_DIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VELMORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${VELMORA_APP_ID}.metainfo.xml ${staged}/${VELMORA_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${staged}/${VELMORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${VELMORA_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${VELMORA_APP_ID}-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${VELMORA_APP_ID}.png)
endforeach()

# Manual pages and the changelog compressed the way Debian wants them: gzip -9, no name or time stamp.
set(compressed)
function(velmora_gzip source output)
    configure_file(${source} ${staged}/${output} @ONLY)
    add_custom_command(OUTPUT ${staged}/${output}.gz
        COMMAND gzip -9nf -k ${staged}/${output}
        DEPENDS ${staged}/${output}
        COMMENT "Compressing ${output}")
    set(compressed ${compressed} ${staged}/${output}.gz PARENT_SCOPE)
endfunction()
set(MAINTAINER ${VELMORA_MAINTAINER})
velmora_gzip(${CMAKE_CURRENT_LIST_DIR}/velmora.1 velmora.1)
velmora_gzip(${CMAKE_CURRENT_LIST_DIR}/velmora-newdb.1 velmora-newdb.1)
velmora_gzip(${CMAKE_CURRENT_LIST_DIR}/velmora-copydb.1 velmora-copydb.1)
velmora_gzip(${CMAKE_CURRENT_LIST_DIR}/velmora-cli.1 velmora-cli.1)
velmora_gzip(${CMAKE_CURRENT_LIST_DIR}/changelog changelog)
add_custom_target(velmora_packaging ALL DEPENDS ${compressed})
file(CREATE_LINK velmora.1.gz ${staged}/Velmora.1.gz SYMBOLIC)
install(FILES ${staged}/velmora.1.gz ${staged}/Velmora.1.gz ${staged}/velmora-newdb.1.gz
              ${staged}/velmora-copydb.1.gz ${staged}/velmora-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${staged}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${VELMORA_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT ${VELMORA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "customers and orders of a small software company")
# Lines of the extended description stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora keeps the customers of a company that sells applications through
resellers, and their orders. It imports the resellers' order files, lists and
filters the orders, sends each new order its registration e-mail over SMTP and
edits the products, resellers and other lookup lists.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The debug symbols go in a package of their own (velmora-dbgsym), for a build with -g (tools/package.sh); CPack
# strips the binaries of the package itself then.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# Help opens the guide in a browser; velmora-copydb and the team's roles want a PostgreSQL client at hand.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS postgresql-client)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The install test, with the desktop validators where the machine has them.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
find_program(READELF readelf)
add_test(NAME install
         COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
                 -DSHARED_FILES=${VELMORA_SHARED_FILES} -DAPP_ID=${VELMORA_APP_ID}
                 -DDESKTOP_FILE_VALIDATE=${DESKTOP_FILE_VALIDATE} -DAPPSTREAMCLI=${APPSTREAMCLI} -DREADELF=${READELF}
                 -P ${CMAKE_CURRENT_LIST_DIR}/CheckInstall.cmake)
