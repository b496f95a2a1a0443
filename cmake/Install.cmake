# Install rules and packaging. The program and its texture install everywhere; on Linux and the
# other freedesktop systems also the menu entry, the icons and the AppStream metainfo.
include(GNUInstallDirs)

if(WIN32)
  # On Windows everything goes in one folder, the top folder of the zip: the program, SDL2.dll
  # beside it, and star.bmp, which the program reads from the folder it starts in. Started by a
  # double click, that is the program's own folder.
  set(STARFIELD_BIN_DIR .)
  set(STARFIELD_DATA_DIR .)
else()
  set(STARFIELD_BIN_DIR ${CMAKE_INSTALL_BINDIR})
  # The program reads star.bmp from the folder it is started in: this one, once installed.
  set(STARFIELD_DATA_DIR "${CMAKE_INSTALL_DATADIR}/starfield")
endif()

# Outside Windows (whose install is one folder, as the zip is) and the browser, each install keeps
# a record of what it put where, in the installed tree: the uninstall target removes exactly that
# (InstallRecord.cmake, Uninstall.cmake). The record is an install component of its own,
# "record", which packages leave out: a package manager keeps its own list.
if(NOT WIN32 AND NOT EMSCRIPTEN)
  set(STARFIELD_INSTALL_RECORD ON)
  set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME starfield)
  set(STARFIELD_RECORD_FILE "${STARFIELD_DATA_DIR}/install-record")
  # Every folder a file is installed in. The record's last step fails the install when a file
  # goes elsewhere, as that folder's making would go unnoted.
  set(STARFIELD_RECORD_FOLDERS
      ${STARFIELD_BIN_DIR} ${CMAKE_INSTALL_LIBEXECDIR}/starfield ${STARFIELD_DATA_DIR} ${CMAKE_INSTALL_MANDIR}/man6
      ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_DATADIR}/applications ${CMAKE_INSTALL_DATADIR}/metainfo)
  file(GLOB_RECURSE starfield_icon_files RELATIVE ${PROJECT_SOURCE_DIR}/assets/icons
       ${PROJECT_SOURCE_DIR}/assets/icons/hicolor/*)
  foreach(icon IN LISTS starfield_icon_files)
    get_filename_component(folder ${icon} DIRECTORY)
    list(APPEND STARFIELD_RECORD_FOLDERS ${CMAKE_INSTALL_DATADIR}/icons/${folder})
  endforeach()
  list(REMOVE_DUPLICATES STARFIELD_RECORD_FOLDERS)
  install(CODE "
    set(STARFIELD_RECORD_STEP begin)
    set(STARFIELD_RECORD_FOLDERS [[${STARFIELD_RECORD_FOLDERS}]])
    include([[${CMAKE_CURRENT_LIST_DIR}/InstallRecord.cmake]])
  " COMPONENT record)
endif()

if(UNIX AND NOT APPLE)
  # bin/starfield is a launcher that starts the program in the data folder when the current
  # folder has no star.bmp; the program itself lives in libexec. The launcher finds both by
  # paths relative to itself, so a staged or relocated install works as well.
  set(STARFIELD_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/starfield")
  install(TARGETS starfield RUNTIME DESTINATION ${STARFIELD_PROGRAM_DIR})
  file(RELATIVE_PATH STARFIELD_DATA_FROM_BIN "/${CMAKE_INSTALL_BINDIR}" "/${STARFIELD_DATA_DIR}")
  file(RELATIVE_PATH STARFIELD_PROGRAM_FROM_BIN "/${CMAKE_INSTALL_BINDIR}" "/${STARFIELD_PROGRAM_DIR}/starfield")
  configure_file(${PROJECT_SOURCE_DIR}/assets/linux/starfield.sh.in ${PROJECT_BINARY_DIR}/assets/linux/starfield
                 @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/assets/linux/starfield DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  install(TARGETS starfield RUNTIME DESTINATION ${STARFIELD_BIN_DIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/assets/star.bmp DESTINATION ${STARFIELD_DATA_DIR})

if(WIN32)
  # A DLL build of SDL2 (vcpkg, the MinGW development package) has to sit beside the program.
  set(starfield_sdl SDL2::SDL2)
  get_target_property(starfield_sdl_aliased SDL2::SDL2 ALIASED_TARGET)
  if(starfield_sdl_aliased)
    set(starfield_sdl ${starfield_sdl_aliased})
  endif()
  get_target_property(starfield_sdl_type ${starfield_sdl} TYPE)
  if(starfield_sdl_type STREQUAL "SHARED_LIBRARY")
    install(IMPORTED_RUNTIME_ARTIFACTS ${starfield_sdl} RUNTIME DESTINATION ${STARFIELD_BIN_DIR})
    # A stripping install (cpack, `cmake --install --strip`) strips the program but not an
    # imported library; a DLL built with its debug sections is a third larger, so strip it too.
    if(CMAKE_STRIP)
      install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
          execute_process(COMMAND \"${CMAKE_STRIP}\"
                                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${STARFIELD_BIN_DIR}/$<TARGET_FILE_NAME:${starfield_sdl}>\"
                          RESULT_VARIABLE starfield_strip_result)
          if(NOT starfield_strip_result EQUAL 0)
            message(FATAL_ERROR \"cannot strip $<TARGET_FILE_NAME:${starfield_sdl}>\")
          endif()
        endif()")
    endif()
  endif()

  # The licences (ours, and SDL's for the DLL) and a read-me, as text files with Windows line
  # endings, which every Windows editor shows as lines.
  function(starfield_install_windows_text source name)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/assets/windows/${name} "${text}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    install(FILES ${PROJECT_BINARY_DIR}/assets/windows/${name} DESTINATION .)
  endfunction()
  set(STARFIELD_SDL2_LICENSE "" CACHE FILEPATH "SDL2's licence file, shipped beside SDL2.dll")
  starfield_install_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  if(STARFIELD_SDL2_LICENSE)
    starfield_install_windows_text(${STARFIELD_SDL2_LICENSE} SDL2-LICENSE.txt)
  endif()
  starfield_install_windows_text(${PROJECT_SOURCE_DIR}/assets/windows/README.txt README.txt)
endif()

if(UNIX AND NOT APPLE)
  set(starfield_linux ${PROJECT_SOURCE_DIR}/assets/linux)
  set(starfield_desktop_in ${starfield_linux}/${STARFIELD_APP_ID}.desktop.in)
  set(starfield_desktop ${PROJECT_BINARY_DIR}/assets/linux/${STARFIELD_APP_ID}.desktop)
  set(starfield_metainfo ${PROJECT_BINARY_DIR}/assets/linux/${STARFIELD_APP_ID}.metainfo.xml)
  # The entry's Path= is the data folder under the prefix chosen now.
  configure_file(${starfield_desktop_in} ${starfield_desktop} @ONLY)
  configure_file(${starfield_linux}/${STARFIELD_APP_ID}.metainfo.xml.in ${starfield_metainfo} @ONLY)

  # An install to another prefix than the configured one (`cmake --install --prefix`, or cpack,
  # which installs under /usr) writes the entry anew, so that Path= always names the data folder
  # the texture went to.
  install(CODE "
    set(STARFIELD_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
    set(STARFIELD_CONFIGURED_DATADIR [[${CMAKE_INSTALL_FULL_DATADIR}]])
    set(STARFIELD_DESKTOP [[${starfield_desktop}]])
    set(STARFIELD_DESKTOP_IN [[${starfield_desktop_in}]])
    include([[${CMAKE_CURRENT_LIST_DIR}/InstallEntry.cmake]])
  ")

  # The manual page names the installed paths, so it too is written at install time for the
  # prefix of that install; it and the changelog are compressed as Debian wants (gzip -9n: no
  # name or time stamp inside, so the same sources give the same bytes).
  find_program(STARFIELD_GZIP gzip REQUIRED)
  install(CODE "
    set(STARFIELD_GZIP [[${STARFIELD_GZIP}]])
    set(STARFIELD_SOURCE_DIR [[${starfield_linux}]])
    set(STARFIELD_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
    set(STARFIELD_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
    set(STARFIELD_LIBEXECDIR [[${CMAKE_INSTALL_LIBEXECDIR}]])
    set(STARFIELD_MANDIR [[${CMAKE_INSTALL_MANDIR}]])
    set(STARFIELD_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])
    include([[${CMAKE_CURRENT_LIST_DIR}/InstallDocs.cmake]])
  ")
  install(FILES ${starfield_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "${STARFIELD_APP_ID}.png")
endif()

if(STARFIELD_INSTALL_RECORD)
  # Last of all the install rules, once every file is in place.
  install(CODE "
    set(STARFIELD_RECORD_STEP end)
    set(STARFIELD_RECORD_FOLDERS [[${STARFIELD_RECORD_FOLDERS}]])
    set(STARFIELD_RECORD_FILE [[${STARFIELD_RECORD_FILE}]])
    include([[${CMAKE_CURRENT_LIST_DIR}/InstallRecord.cmake]])
  " COMPONENT record)
  # Uninstalls from the configured prefix (and DESTDIR, as cmake --install takes it); for an
  # install made with --prefix, run the script with that prefix:
  # cmake -DPREFIX=... -DRECORD=... -P cmake/Uninstall.cmake.
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DPREFIX=${CMAKE_INSTALL_PREFIX} -DRECORD=${STARFIELD_RECORD_FILE}
            -P ${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake
    COMMENT "Removing what the install put in ${CMAKE_INSTALL_PREFIX}"
    USES_TERMINAL VERBATIM)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
