# Packages made with cpack from the install rules: a .deb on Linux (`cpack -G DEB`), a zip on
# Windows, a tarball elsewhere.
set(STARFIELD_PACKAGE_CONTACT "Starfield developers <starfield@example.org>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME starfield)
set(CPACK_PACKAGE_VENDOR "The Starfield developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${STARFIELD_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Coloured stars spinning on a closing spiral")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "A small real-time OpenGL animation: fifty textured, spinning stars in\n\
changing colours drift along a spiral towards its centre. Up and Down tilt\n\
the plane, Page Up and Page Down move it, F1 adds tinted mirror copies and\n\
Escape quits. It runs with software OpenGL too.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY starfield)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(APPLE)
  set(CPACK_GENERATOR TGZ)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${STARFIELD_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links (SDL2, GL, GLU, the C and C++ runtimes) as dpkg-shlibdeps
# names them for this distribution.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL opens libGL.so.1 itself at run time, so no library the program links names that package;
# through GLX it brings Mesa's drivers, the software renderer among them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
# The start-up messages are message boxes. On X11 SDL draws them itself with the X server's core
# fonts (xfonts-base; a recommendation, as the server may be another machine's), and runs zenity
# only when that fails; on Wayland zenity is the only way. zenity is a suggestion, not a
# recommendation: on a minimal system it brings hundreds of packages (WebKitGTK, GStreamer)
# with it, four times what the program itself needs (docs/install.md has the figures). Without a
# box, a message goes to standard error. (The window's frame on compositors that leave it to the client comes from libdecor's
# plugin, which SDL's libdecor already recommends.)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xfonts-base")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity")

if(STARFIELD_INSTALL_RECORD)
  # The program's files alone, without the install record: a package manager keeps its own list.
  # Installing one component also makes cpack write its own manifest,
  # install_manifest_starfield.txt, so that it never rewrites, or fails on, the
  # install_manifest.txt of an install made from this build folder with sudo.
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};starfield;/")
endif()

include(CPack)
