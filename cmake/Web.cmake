# The browser build (Emscripten): the program as a script and a WebAssembly module in a folder
# with its page and its texture, ready to copy to any static web server.

# The framework reports failures as exceptions, which Emscripten leaves out unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The page's transfer is what its users wait for, and the loop has time to spare: the browser
# build is optimised for size, across the whole program at link time (LTO), which inlines and drops
# across the program's libraries what no one calls. These come after the build type's level, so
# they are the ones that hold.
add_compile_options(-Os -flto)
add_link_options(-Oz -flto)

# The program's script is minified by the Closure Compiler, the version this Emscripten is made
# for, which npm installs from tools/web/package-lock.json (scripts/build-web does). The minifier
# renames every name that is not quoted or declared outside the script: what the page and the
# tests use of the runtime is quoted (Module['FS']) or named in platform/web/externs.js.
set(STARFIELD_CLOSURE_COMPILER "${PROJECT_SOURCE_DIR}/tools/web/node_modules/.bin/google-closure-compiler"
    CACHE FILEPATH "The Closure Compiler the browser build's script is minified with")
if(NOT EXISTS "${STARFIELD_CLOSURE_COMPILER}")
  message(FATAL_ERROR "The browser build's script is minified with the Closure Compiler, which is not at "
                      "${STARFIELD_CLOSURE_COMPILER}. scripts/build-web installs it (npm ci --prefix tools/web); "
                      "or name another with -DSTARFIELD_CLOSURE_COMPILER=PATH.")
endif()

# The functions that can be on the stack while the program waits for the page (ASYNCIFY_ONLY),
# as the linker names them: Asyncify instruments these alone, so that they can be left and
# resumed, and leaves the rest of the program (SDL, the bitmap reader, the GL emulation's
# callers, ...) as it is, a third of the module. The waits are the platform's (TBrowser's, for an
# event and for the next display frame; SDL's own sleep in the swap is switched off), reached
# from main through the message loop, its idle handler (a std::function) and the form's frame.
# A function missing here that is on that stack breaks the program at its first wait, which every
# browser test would show.
# The names are patterns ('*' stands for anything, brackets must pair up), of the functions that
# are left once the optimiser has inlined the rest (the swap, the form's frame and the std::function
# wrappers go into these); a pattern that matches nothing is a link warning.
set(STARFIELD_WEB_WAITING_FUNCTIONS "main" "*platform::TApplication::*" "*TFormMain::*"
    "std::__2::__function::__func<*>::operator()*" "platform::TBrowser::*")

# Link settings of every program that runs in the page:
# - ASYNCIFY lets the one blocking loop yield to the page, at the points where the platform
#   waits (for an event, or for the display's next frame), as the desktop's loop blocks there;
#   only the functions above, and those WAITING names besides (a program's own waits), are
#   instrumented;
# - the file system is there from the start, so the page can put star.bmp in it before main;
# - main's return ends the runtime and hands its exit status to the page;
# - memory grows on demand, as it would on the desktop, from the smaller of Emscripten's two
#   allocators;
# - the script is minified (above), and gives the page the runtime's file system, environment and
#   run dependencies under quoted names (Module['FS'], Module['ENV'], ...).
function(starfield_web_program target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" WAITING)
  set(waiting ${STARFIELD_WEB_WAITING_FUNCTIONS} ${ARG_WAITING})
  list(TRANSFORM waiting PREPEND "\"")
  list(TRANSFORM waiting APPEND "\"")
  list(JOIN waiting ", " waiting)
  set(only ${CMAKE_CURRENT_BINARY_DIR}/${target}-asyncify-only.json)
  file(WRITE ${only} "[${waiting}]\n")
  set_target_properties(${target} PROPERTIES SUFFIX ".js" LINK_DEPENDS
    "${PROJECT_SOURCE_DIR}/platform/web/post.js;${PROJECT_SOURCE_DIR}/platform/web/library_starfield.js;${PROJECT_SOURCE_DIR}/platform/web/externs.js;${only}")
  # Emscripten takes the minifier from its configuration, which the environment overrides.
  set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK
    "\"${CMAKE_COMMAND}\" -E env \"EM_CLOSURE_COMPILER=${STARFIELD_CLOSURE_COMPILER}\"")
  target_link_options(${target} PRIVATE
    "SHELL:--closure 1" "SHELL:--closure-args=--externs=${PROJECT_SOURCE_DIR}/platform/web/externs.js"
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_ONLY=@${only}
    "SHELL:--post-js ${PROJECT_SOURCE_DIR}/platform/web/post.js"
    -sFORCE_FILESYSTEM=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sMALLOC=emmalloc -sENVIRONMENT=web
    -sEXPORTED_RUNTIME_METHODS=FS,ENV,addRunDependency,removeRunDependency)
endfunction()

# The deployable folder DIR: the program TARGET, named starfield.js and starfield.wasm, beside
# the page, its icon (the program's own, as the desktop's icon theme has it) and star.bmp. Further
# arguments go to starfield_web_program (WAITING ...).
function(starfield_web_site target dir)
  starfield_web_program(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME starfield RUNTIME_OUTPUT_DIRECTORY ${dir})
  # The files copied beside it after the link: a change to one links the folder anew.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/assets/web/index.html)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/assets/web/index.html
            ${PROJECT_SOURCE_DIR}/assets/star.bmp ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            ${PROJECT_SOURCE_DIR}/assets/icons/hicolor/64x64/apps/io.github.starfield.Starfield.png
            ${dir}/favicon.png)
endfunction()
