# `cpack -G DEB` in the build folder (scripts/package.sh): the Debian package
# fotowell_<version>_<arch>.deb of what `cmake --install` puts under /usr.
# The menu and the icon cache are refreshed by the file triggers that
# desktop-file-utils and the icon cache tool hold on those folders.

# The package's version is the project's; the programs report app_info.hpp's.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/app/app_info.hpp version_line REGEX "APP_VERSION = ")
string(REGEX MATCH "\"([^\"]+)\"" unused "${version_line}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "project version ${PROJECT_VERSION} differs from APP_VERSION "
                      "\"${CMAKE_MATCH_1}\" in src/app/app_info.hpp")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fotowell)
set(CPACK_PACKAGE_VENDOR Fotowell)
set(CPACK_PACKAGE_CONTACT "Fotowell <support@fotowell.app>")
set(CPACK_PACKAGE_DESCRIPTION
    "save Instagram profiles and hashtags to disk
Fotowell saves Instagram profiles and hashtags to disk: pictures, videos,
captions, geotags, comments and metadata, in a folder tree you can browse.
The desktop program fotowell shows its UI in a window; the command-line
program fotowellpro runs the same engine for terminals and scheduled jobs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://fotowell.app)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Links leave through xdg-open; updates are installed through pkexec.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
include(CPack)
