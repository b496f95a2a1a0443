# Included by the install-time scripts (InstallDocs.cmake, InstallRecord.cmake).

# The absolute form of an install folder under this install's prefix.
function(starfield_full_path Variable Folder)
  if(IS_ABSOLUTE "${Folder}")
    set(${Variable} "${Folder}" PARENT_SCOPE)
  else()
    set(${Variable} "${CMAKE_INSTALL_PREFIX}/${Folder}" PARENT_SCOPE)
  endif()
endfunction()
