# The Windows installer and the portable .zip made from one Release build (scripts/package
# --windows): CPack's NSIS generator with the installer script cmake/nsis/NSIS.template.in (per-user
# or machine-wide install, the user's choice; Unicode, for the Chinese names), and CPack's ZIP.
# The names are those of the Linux package (the desktop entry's, the copyright holders').
set(CPACK_PACKAGE_NAME zentravo)
set(CPACK_PACKAGE_VENDOR "The Zentravo developers")
set(CPACK_PACKAGE_CONTACT "The Zentravo developers <zentravo@zentravo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "account and payment client")
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Zentravo)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Zentravo)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/nsis)

# The name in the Start menu and in Apps & features, as the desktop entry's Name[zh_CN].
set(CPACK_NSIS_DISPLAY_NAME "Zentravo 账号充值")
set(CPACK_NSIS_PACKAGE_NAME "${CPACK_NSIS_DISPLAY_NAME}")
set(CPACK_NSIS_INSTALLED_ICON_NAME zentravo.exe)
set(CPACK_NSIS_MUI_ICON ${ZENTRAVO_ICON})
set(CPACK_NSIS_MUI_UNIICON ${ZENTRAVO_ICON})
set(CPACK_NSIS_URL_INFO_ABOUT "${PROJECT_HOMEPAGE_URL}")
set(CPACK_NSIS_CONTACT "zentravo@zentravo.example")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
include(CPack)
