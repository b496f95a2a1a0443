# Run at install time (from Install.cmake's install(CODE)): writes the manual page for the prefix
# of this install, so that the paths it names are where the files go, and installs it with the
# changelog and the copyright file. Both pages are compressed as Debian wants them: gzip -9n,
# with no file name or time stamp inside, so the same sources always give the same bytes.

include("${CMAKE_CURRENT_LIST_DIR}/InstallPaths.cmake")

starfield_full_path(CMAKE_INSTALL_FULL_BINDIR "${STARFIELD_BINDIR}")
starfield_full_path(starfield_datadir "${STARFIELD_DATADIR}")
starfield_full_path(starfield_libexecdir "${STARFIELD_LIBEXECDIR}")
starfield_full_path(starfield_mandir "${STARFIELD_MANDIR}")
starfield_full_path(starfield_docdir "${STARFIELD_DOCDIR}")
set(STARFIELD_FULL_DATA_DIR "${starfield_datadir}/starfield")
set(STARFIELD_FULL_PROGRAM "${starfield_libexecdir}/starfield/starfield")

# Both are written straight where they go (under DESTDIR), never into the build folder: files an
# install left there would belong to root after "sudo cmake --install", and a later install or
# cpack by the user could not write them again.
function(starfield_install_compressed Source Folder Name Mode)
  set(target "$ENV{DESTDIR}${Folder}/${Name}")
  message(STATUS "Installing: ${target}.gz")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${Folder}")
  file(REMOVE "${target}" "${target}.gz")
  configure_file("${Source}" "${target}" ${Mode})
  execute_process(COMMAND "${STARFIELD_GZIP}" -9nf "${target}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${target} failed")
  endif()
  file(CHMOD "${target}.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # Listed without DESTDIR, as CMake lists the files it installs itself.
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${Folder}/${Name}.gz" PARENT_SCOPE)
endfunction()

starfield_install_compressed("${STARFIELD_SOURCE_DIR}/starfield.6.in" "${starfield_mandir}/man6" starfield.6 @ONLY)
starfield_install_compressed("${STARFIELD_SOURCE_DIR}/changelog" "${starfield_docdir}" changelog COPYONLY)
# file(INSTALL) adds DESTDIR and records the file in the install manifest.
file(INSTALL DESTINATION "${starfield_docdir}" TYPE FILE FILES "${STARFIELD_SOURCE_DIR}/copyright")
