# The Windows ZIP: keelwick-check.exe, the gateway folder to deploy on the web host, and a short README.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/webgateway/ DESTINATION webgateway)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows-zip-README.txt DESTINATION . RENAME README.txt)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME keelwick-check)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The debug information stays in the build; the .exe in the ZIP is a fifth of its size without it.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
