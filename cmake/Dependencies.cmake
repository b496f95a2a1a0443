# SDL2: the installed config file names the SDL2::SDL2 target on current distributions; older
# ones (and sdl2-config-only installs) set only variables, so build the target from those.
find_package(SDL2 REQUIRED)
if(NOT TARGET SDL2::SDL2)
  add_library(SDL2::SDL2 INTERFACE IMPORTED)
  set_target_properties(SDL2::SDL2 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${SDL2_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${SDL2_LIBRARIES}")
endif()

if(EMSCRIPTEN)
  # A static SDL2 built for the browser names only its static target.
  if(NOT TARGET SDL2::SDL2 AND TARGET SDL2::SDL2-static)
    add_library(SDL2::SDL2 ALIAS SDL2::SDL2-static)
  endif()
  # In the browser GL is WebGL behind Emscripten's emulation of the fixed-function pipeline,
  # whose headers come with the compiler. The emulation is chosen at link time; unsafe
  # shortcuts stay off, so every call keeps its desktop meaning.
  add_library(starfield_gl_headers INTERFACE)
  add_library(starfield_gl INTERFACE)
  target_link_options(starfield_gl INTERFACE -sLEGACY_GL_EMULATION=1 -sGL_UNSAFE_OPTS=0
                      "SHELL:--js-library ${PROJECT_SOURCE_DIR}/platform/web/library_starfield.js")
  return()
endif()

find_package(OpenGL REQUIRED COMPONENTS OpenGL)
if(NOT TARGET OpenGL::GLU)
  message(FATAL_ERROR "GLU was not found; install the GLU development package (libglu1-mesa-dev on Debian)")
endif()

# The real GL and GLU entry points. render/ only compiles against the GL headers; whoever links
# it chooses these or the tests' recording stand-in, so the choice is made at link time.
add_library(starfield_gl_headers INTERFACE)
target_include_directories(starfield_gl_headers SYSTEM INTERFACE
  $<TARGET_PROPERTY:OpenGL::GLU,INTERFACE_INCLUDE_DIRECTORIES>)
if(TARGET OpenGL::GL)
  target_include_directories(starfield_gl_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:OpenGL::GL,INTERFACE_INCLUDE_DIRECTORIES>)
endif()

add_library(starfield_gl INTERFACE)
if(TARGET OpenGL::GL)
  target_link_libraries(starfield_gl INTERFACE OpenGL::GL OpenGL::GLU)
else()
  target_link_libraries(starfield_gl INTERFACE OpenGL::OpenGL OpenGL::GLU)
endif()
