# The Windows programs' resources (assets/windows/starfield.rc.in): the icon the `snapshots`
# target draws, version information from the project's version and the copyright line of
# LICENSE, and the manifest.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE STARFIELD_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?[0-9, -]+ " "" STARFIELD_COPYRIGHT_HOLDER "${STARFIELD_COPYRIGHT}")
set(STARFIELD_VERSION4 ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(STARFIELD_FILE_DESCRIPTION starfield)
set(STARFIELD_ICON ${PROJECT_SOURCE_DIR}/assets/windows/starfield.ico)
set(STARFIELD_MANIFEST ${PROJECT_BINARY_DIR}/assets/windows/starfield.manifest)
configure_file(${PROJECT_SOURCE_DIR}/assets/windows/starfield.manifest.in ${STARFIELD_MANIFEST} @ONLY)

# Gives the program TARGET the resources, naming it in the version information by its own name.
function(starfield_windows_resources target)
  set(STARFIELD_INTERNAL_NAME ${target})
  set(rc ${PROJECT_BINARY_DIR}/assets/windows/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/assets/windows/starfield.rc.in ${rc} @ONLY)
  # windres reports no dependencies: a new icon or manifest rebuilds the resources all the same.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${STARFIELD_ICON};${STARFIELD_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
endfunction()
