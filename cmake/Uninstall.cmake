# Removes an install of starfield: what its record (InstallRecord.cmake) lists, and nothing else.
# Each listed file is removed if it still holds what the install put there and no Debian package
# owns it; a file changed since (by another install, or by hand) is kept and named. Then the record, and each folder the
# install made once it is empty; a folder that holds anything else is kept and named. Until the
# record goes, an uninstall stopped half-way can be run again.
#
#   cmake -DPREFIX=/usr/local -DRECORD=share/starfield/install-record -P Uninstall.cmake
#
# The uninstall target runs it with the configured prefix. RECORD is relative to PREFIX unless
# absolute. DESTDIR, as for cmake --install, is put in front of every path.

cmake_policy(VERSION 3.25)

if(NOT DEFINED PREFIX OR NOT DEFINED RECORD)
  message(FATAL_ERROR "usage: cmake -DPREFIX=PREFIX -DRECORD=RECORD -P Uninstall.cmake")
endif()
if(IS_ABSOLUTE "${RECORD}")
  set(record "$ENV{DESTDIR}${RECORD}")
else()
  set(record "$ENV{DESTDIR}${PREFIX}/${RECORD}")
endif()
cmake_path(NORMAL_PATH record)
if(NOT EXISTS "${record}")
  message(FATAL_ERROR "starfield is not installed in $ENV{DESTDIR}${PREFIX}: there is no ${record}")
endif()

# Stops at the first path that cannot be removed, before anything else goes: it is most often
# an install made as another user (with sudo) and uninstalled without.
function(starfield_remove Path)
  file(REMOVE_RECURSE "${Path}")
  if(EXISTS "${Path}" OR IS_SYMLINK "${Path}")
    message(FATAL_ERROR "Cannot remove ${Path}: run the uninstall as the user who installed it "
                        "(sudo for a system folder)")
  endif()
endfunction()

file(STRINGS "${record}" lines)

# A file that a Debian package owns is the package's, even with the same bytes (a package
# installed over a prefix install in /usr): apt removes it, not this. Not asked under a
# DESTDIR, whose files no package manager knows.
set(owned "")
set(owners "")
find_program(STARFIELD_DPKG_QUERY dpkg-query)
if(STARFIELD_DPKG_QUERY AND "$ENV{DESTDIR}" STREQUAL "")
  set(paths "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^file [0-9a-f]+ (/.*)$")
      list(APPEND paths "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # "PACKAGE[:ARCH][, ...]: PATH" for each path a package owns; the others are reported as errors.
  execute_process(COMMAND "${STARFIELD_DPKG_QUERY}" -S ${paths} OUTPUT_VARIABLE answer ERROR_QUIET)
  string(REPLACE "\n" ";" answer "${answer}")
  foreach(entry IN LISTS answer)
    if(NOT entry MATCHES "^diversion " AND entry MATCHES "^(.+): (/.*)$")
      list(APPEND owned "${CMAKE_MATCH_2}")
      list(APPEND owners "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

set(removed 0)
set(kept 0)
set(folders 0)
set(made "")
foreach(line IN LISTS lines)
  if(line MATCHES "^file ([0-9a-f]+) (/.*)$")
    set(hash "${CMAKE_MATCH_1}")
    set(path "$ENV{DESTDIR}${CMAKE_MATCH_2}")
    list(FIND owned "${CMAKE_MATCH_2}" owner)
    if(owner GREATER -1)
      list(GET owners ${owner} package)
      message(STATUS "Keeping ${path}: the package ${package} owns it")
      math(EXPR kept "${kept} + 1")
    elseif(IS_SYMLINK "${path}" OR IS_DIRECTORY "${path}")
      message(STATUS "Keeping ${path}: it is no longer the file the install put there")
      math(EXPR kept "${kept} + 1")
    elseif(NOT EXISTS "${path}")
      message(STATUS "Already gone: ${path}")
    else()
      file(SHA256 "${path}" now)
      if(now STREQUAL hash)
        message(STATUS "Removing: ${path}")
        starfield_remove("${path}")
        math(EXPR removed "${removed} + 1")
      else()
        message(STATUS "Keeping ${path}: it has changed since the install")
        math(EXPR kept "${kept} + 1")
      endif()
    endif()
  elseif(line MATCHES "^folder (/.*)$")
    list(APPEND made "$ENV{DESTDIR}${CMAKE_MATCH_1}")
  elseif(NOT line MATCHES "^#")
    message(FATAL_ERROR "${record}: a line that is neither a file nor a folder: ${line}")
  endif()
endforeach()
# The record lies in one of the folders, so it goes before them.
starfield_remove("${record}")
foreach(path IN LISTS made)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    file(GLOB children LIST_DIRECTORIES true "${path}/*" "${path}/.*")
    if(children)
      message(STATUS "Keeping ${path}: it holds what the install did not put there")
    else()
      message(STATUS "Removing: ${path}")
      starfield_remove("${path}")
      math(EXPR folders "${folders} + 1")
    endif()
  endif()
endforeach()

set(summary "starfield uninstalled from $ENV{DESTDIR}${PREFIX}: ${removed} files and ${folders} folders removed")
if(kept GREATER 0)
  string(APPEND summary ", ${kept} files kept (changed, or another install's)")
endif()
message(STATUS "${summary}")
