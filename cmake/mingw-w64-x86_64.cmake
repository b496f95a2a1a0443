# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (scripts/build-windows uses it):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=<SDL2 and gtest prefix>
# The -posix compilers, because the default win32 thread model of GCC 12 has no std::thread or
# std::mutex. The C++ runtime, libgcc and winpthread are linked statically, so a program needs
# only the DLLs it links on purpose (SDL2.dll) beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(STARFIELD_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${STARFIELD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STARFIELD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STARFIELD_MINGW_TRIPLE}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Libraries, headers and packages come from the MinGW sysroot and the prefixes given in
# CMAKE_PREFIX_PATH only; the build machine's own programs are used as they are.
set(CMAKE_FIND_ROOT_PATH /usr/${STARFIELD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the test programs under Wine, where it is installed (through tests/support/wine-run,
# which tries again a start that Wine itself failed).
find_program(STARFIELD_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(STARFIELD_WINE64 NAMES wine64)
if(STARFIELD_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/support/wine-run ${STARFIELD_WINE64})
endif()
