# Run at install time (from Install.cmake's install(CODE)): installs the menu entry, whose Path=
# names the data folder under this install's prefix. For the configured prefix that is the entry
# written at configure time; for another it is written anew, straight where it goes (under
# DESTDIR) and never into the build folder, where a file left by "sudo cmake --install" would
# belong to root and stop the user's next install or cpack.

block(SCOPE_FOR VARIABLES PROPAGATE CMAKE_INSTALL_MANIFEST_FILES)
  set(datadir "${STARFIELD_DATADIR}")
  if(NOT IS_ABSOLUTE "${datadir}")
    set(datadir "${CMAKE_INSTALL_PREFIX}/${datadir}")
  endif()
  if(datadir STREQUAL STARFIELD_CONFIGURED_DATADIR)
    # file(INSTALL) adds DESTDIR and records the file in the install manifest.
    file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${STARFIELD_DESKTOP}")
  else()
    get_filename_component(name "${STARFIELD_DESKTOP}" NAME)
    set(entry "$ENV{DESTDIR}${datadir}/applications/${name}")
    message(STATUS "Installing: ${entry}")
    # The entry's Path= is @CMAKE_INSTALL_FULL_DATADIR@/starfield.
    set(CMAKE_INSTALL_FULL_DATADIR "${datadir}")
    configure_file("${STARFIELD_DESKTOP_IN}" "${entry}" @ONLY)
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # Listed without DESTDIR, as CMake lists the files it installs itself.
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${datadir}/applications/${name}")
  endif()
endblock()
