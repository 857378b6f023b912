# What `cmake --install` puts beside the two programs (which src/ installs): their manual pages, the
# gateway script that users deploy on their web server, and the package's own papers; and the Debian
# package that CPack makes of it all (`cpack -G DEB` in the build folder, or scripts/package).
include(GNUInstallDirs)

# A native package (its version has no Debian revision): the changelog is changelog.gz.
# Manual pages are kept in docs/man as text and installed compressed, as Debian's policy asks (-n: no
# time stamp, so that two builds give the same bytes).
find_program(KEELWICK_GZIP gzip REQUIRED)
set(KEELWICK_MAN_PAGES keelwick.1 keelwick-check.1)
set(KEELWICK_MAN_OUTPUTS "")
foreach(page ${KEELWICK_MAN_PAGES})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${KEELWICK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page} VERBATIM)
  list(APPEND KEELWICK_MAN_OUTPUTS ${out})
endforeach()
add_custom_target(keelwick_man_pages ALL DEPENDS ${KEELWICK_MAN_OUTPUTS})
install(FILES ${KEELWICK_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The gateway's folder as users copy it to their web server; its README is documentation and goes with
# the rest of it (below).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/webgateway/ DESTINATION ${CMAKE_INSTALL_DATADIR}/keelwick/webgateway
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                              WORLD_READ WORLD_EXECUTE
        PATTERN README.md EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keelwick)

# The user documentation keeps the source's layout (README.md beside docs/ and webgateway/README.md), so
# that every relative link between its pages resolves in the installed copy as it does in the source.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keelwick)
file(GLOB KEELWICK_DOC_PAGES ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${KEELWICK_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keelwick/docs)
install(FILES ${PROJECT_SOURCE_DIR}/webgateway/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keelwick/webgateway)
set(KEELWICK_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${KEELWICK_CHANGELOG}
  COMMAND ${KEELWICK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/debian/changelog > ${KEELWICK_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog VERBATIM)
add_custom_target(keelwick_changelog ALL DEPENDS ${KEELWICK_CHANGELOG})
install(FILES ${KEELWICK_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keelwick)

# A stripped install (the package's: CPACK_STRIP_FILES) also loses the compilers' .comment sections, as
# Debian's own packaging strips them: they name the compiler versions and serve nothing at run time.
find_program(KEELWICK_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
if(KEELWICK_OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program keelwick keelwick-check)
        set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
        if(EXISTS \"\${path}\")
          execute_process(COMMAND \"${KEELWICK_OBJCOPY}\" --remove-section=.comment \"\${path}\"
                          RESULT_VARIABLE failed)
          if(failed)
            message(FATAL_ERROR \"objcopy could not remove .comment from \${path}\")
          endif()
        endif()
      endforeach()
    endif()")
endif()

# The Debian package. Its dependencies are read off the binaries by dpkg-shlibdeps, so that they name
# the libraries (and versions) these programs really link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keelwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Keelwick")
set(CPACK_PACKAGE_CONTACT "Keelwick developers <keelwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and repair orphan rows of a MySQL database behind a web server")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Keelwick lists the rows of one table whose key has no match in another\n"
  "(orphan rows) and deletes them or adds the missing rows, through a small\n"
  "PHP gateway script on the web host: for databases that only the web\n"
  "server can reach. The package holds the desktop application keelwick,\n"
  "the command-line check keelwick-check, and the gateway script to deploy.")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
