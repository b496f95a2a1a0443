# Run at install time (from Install.cmake's install(CODE)): writes the manual page for the prefix
# of this install, so that the paths it names are where the files go, and installs it with the
# changelog and the copyright file. Both pages are compressed as Debian wants them: gzip -9n,
# with no file name or time stamp inside, so the same sources always give the same bytes.

# The absolute form of an install folder under this install's prefix.
function(starfield_full_path Variable Folder)
  if(IS_ABSOLUTE "${Folder}")
    set(${Variable} "${Folder}" PARENT_SCOPE)
  else()
    set(${Variable} "${CMAKE_INSTALL_PREFIX}/${Folder}" PARENT_SCOPE)
  endif()
endfunction()

starfield_full_path(CMAKE_INSTALL_FULL_BINDIR "${STARFIELD_BINDIR}")
starfield_full_path(starfield_datadir "${STARFIELD_DATADIR}")
starfield_full_path(starfield_libexecdir "${STARFIELD_LIBEXECDIR}")
starfield_full_path(starfield_mandir "${STARFIELD_MANDIR}")
starfield_full_path(starfield_docdir "${STARFIELD_DOCDIR}")
set(STARFIELD_FULL_DATA_DIR "${starfield_datadir}/starfield")
set(STARFIELD_FULL_PROGRAM "${starfield_libexecdir}/starfield/starfield")

file(MAKE_DIRECTORY "${STARFIELD_STAGING_DIR}")
configure_file("${STARFIELD_SOURCE_DIR}/starfield.6.in" "${STARFIELD_STAGING_DIR}/starfield.6" @ONLY)
configure_file("${STARFIELD_SOURCE_DIR}/changelog" "${STARFIELD_STAGING_DIR}/changelog" COPYONLY)
foreach(page starfield.6 changelog)
  execute_process(COMMAND "${STARFIELD_GZIP}" -9nf "${STARFIELD_STAGING_DIR}/${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${STARFIELD_STAGING_DIR}/${page} failed")
  endif()
endforeach()

# file(INSTALL) adds DESTDIR and records the files in the install manifest.
file(INSTALL DESTINATION "${starfield_mandir}/man6" TYPE FILE FILES "${STARFIELD_STAGING_DIR}/starfield.6.gz")
file(INSTALL DESTINATION "${starfield_docdir}" TYPE FILE
     FILES "${STARFIELD_STAGING_DIR}/changelog.gz" "${STARFIELD_SOURCE_DIR}/copyright")
