# Run at install time (from Install.cmake's install(CODE), component "record"): keeps, in the
# installed tree itself, the record of what this install put there, which the uninstall target
# reads (Uninstall.cmake). It lies under the prefix, so no other install or packaging run can
# rewrite it, as cpack rewrites the build folder's install_manifest.txt.
#
# STARFIELD_RECORD_STEP "begin", before any file is installed: notes which of the install's
# folders (STARFIELD_RECORD_FOLDERS) and their parents do not exist yet, so that the uninstall
# removes the folders this install made and no other.
# STARFIELD_RECORD_STEP "end", after every file: writes the record, STARFIELD_RECORD_FILE, with
# each installed file and its SHA-256 (a file changed since, by another install or by hand, is
# kept) and each folder the install made, deepest first. Paths are absolute, without DESTDIR.

cmake_policy(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/InstallPaths.cmake")

if(STARFIELD_RECORD_STEP STREQUAL "begin")
  set(STARFIELD_RECORD_MADE "")
  foreach(folder IN LISTS STARFIELD_RECORD_FOLDERS)
    starfield_full_path(folder "${folder}")
    cmake_path(NORMAL_PATH folder)
    # Up from the folder to the first one that exists: the install makes all those below it.
    # The root is never noted, even under a DESTDIR that does not exist yet.
    cmake_path(GET folder PARENT_PATH parent)
    while(NOT parent STREQUAL folder AND NOT EXISTS "$ENV{DESTDIR}${folder}")
      list(APPEND STARFIELD_RECORD_MADE "${folder}")
      set(folder "${parent}")
      cmake_path(GET folder PARENT_PATH parent)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES STARFIELD_RECORD_MADE)
  return()
endif()

if(NOT STARFIELD_RECORD_STEP STREQUAL "end")
  message(FATAL_ERROR "InstallRecord.cmake: STARFIELD_RECORD_STEP is \"${STARFIELD_RECORD_STEP}\"")
endif()

block(SCOPE_FOR VARIABLES PROPAGATE CMAKE_INSTALL_MANIFEST_FILES)
  set(known "")
  foreach(folder IN LISTS STARFIELD_RECORD_FOLDERS)
    starfield_full_path(folder "${folder}")
    cmake_path(NORMAL_PATH folder)
    list(APPEND known "${folder}")
  endforeach()
  starfield_full_path(record "${STARFIELD_RECORD_FILE}")
  cmake_path(NORMAL_PATH record)

  set(text "# What this install of starfield put under ${CMAKE_INSTALL_PREFIX}. The uninstall target\n")
  string(APPEND text "# removes each file that is unchanged, then each folder the install made once it is empty.\n")
  set(files ${CMAKE_INSTALL_MANIFEST_FILES})
  list(REMOVE_DUPLICATES files)
  # CMake lists each installed file without DESTDIR, as install_manifest.txt does.
  foreach(file IN LISTS files)
    cmake_path(NORMAL_PATH file)
    if(file STREQUAL record)
      continue()
    endif()
    cmake_path(GET file PARENT_PATH folder)
    # A folder missing from the list would be made without being noted, and left behind.
    if(NOT folder IN_LIST known)
      message(FATAL_ERROR "The install put ${file} in ${folder}, which is not among the folders "
                          "Install.cmake gives the install record (STARFIELD_RECORD_FOLDERS)")
    endif()
    file(SHA256 "$ENV{DESTDIR}${file}" hash)
    string(APPEND text "file ${hash} ${file}\n")
  endforeach()
  set(made "")
  foreach(folder IN LISTS STARFIELD_RECORD_MADE)
    if(IS_DIRECTORY "$ENV{DESTDIR}${folder}")
      list(APPEND made "${folder}")
    endif()
  endforeach()
  # A folder sorts after its parent, so descending order puts every folder before its parent.
  list(SORT made ORDER DESCENDING)
  foreach(folder IN LISTS made)
    string(APPEND text "folder ${folder}\n")
  endforeach()

  message(STATUS "Installing: $ENV{DESTDIR}${record}")
  file(WRITE "$ENV{DESTDIR}${record}" "${text}")
  file(CHMOD "$ENV{DESTDIR}${record}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${record}")
endblock()
