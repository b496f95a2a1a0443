# The browser build (Emscripten): the program as a script and a WebAssembly module in a folder
# with its page and its texture, ready to copy to any static web server.

# The framework reports failures as exceptions, which Emscripten leaves out unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# Link settings of every program that runs in the page:
# - ASYNCIFY lets the one blocking loop yield to the page, at the points where the platform
#   waits (for an event, or for the display's next frame), as the desktop's loop blocks there.
#   Functions that are never on the stack as it waits are left as they are, for size: SDL's
#   (the waits are the platform's own, SDL's sleep in the swap is switched off, and SDL calls
#   back only into what does not wait) and the bitmap reader's;
# - the file system is there from the start, so the page can put star.bmp in it before main;
# - main's return ends the runtime and hands its exit status to the page;
# - memory grows on demand, as it would on the desktop, from the smaller of Emscripten's two
#   allocators.
function(starfield_web_program target)
  set_target_properties(${target} PROPERTIES SUFFIX ".js" LINK_DEPENDS
    "${PROJECT_SOURCE_DIR}/platform/web/post.js;${PROJECT_SOURCE_DIR}/platform/web/library_starfield.js")
  target_link_options(${target} PRIVATE
    -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 "-sASYNCIFY_REMOVE=SDL_*,Emscripten_*,*TBitmap*"
    "SHELL:--post-js ${PROJECT_SOURCE_DIR}/platform/web/post.js"
    -sFORCE_FILESYSTEM=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sMALLOC=emmalloc -sENVIRONMENT=web
    -sEXPORTED_RUNTIME_METHODS=FS,ENV,addRunDependency,removeRunDependency)
endfunction()

# The deployable folder DIR: the program TARGET, named starfield.js and starfield.wasm, beside
# the page, its icon (the program's own, as the desktop's icon theme has it) and star.bmp.
function(starfield_web_site target dir)
  starfield_web_program(${target})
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
