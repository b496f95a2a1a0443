# The snapshot tool: one frame of the real scene, rendered through the main window's own start-up,
# written as a PNG. The `snapshots` target (built only when asked for by name) redraws the README
# picture, the menu icons and the Windows program's icon in assets/ with it.
#
# This file is also a script: cmake -DSNAPSHOT=TOOL -DASSETS=DIR -DOUT=DIR -P snapshot.cmake draws
# those pictures into OUT with the texture DIR/star.bmp; the tests use it to check that the
# committed pictures are current.

if(CMAKE_SCRIPT_MODE_FILE)
  # A picture without options has an empty field.
  cmake_policy(SET CMP0007 NEW)
  foreach(required SNAPSHOT ASSETS OUT)
    if(NOT DEFINED ${required})
      message(FATAL_ERROR "snapshot.cmake needs -D${required}=...")
    endif()
  endforeach()
  set(id io.github.starfield.Starfield)
  # OUTPUT | options | FRAME, WIDTH, HEIGHT. The README's picture is what a person sees without
  # pressing a key, 750 frames after start; the icons have the mirror-tinted copy on (F1).
  set(pictures
      "screenshot.png||750,648,507"
      "icons/hicolor/256x256/apps/${id}.png|--mirror,--distance,-14|750,256,256"
      "icons/hicolor/64x64/apps/${id}.png|--mirror,--distance,-14,--shrink,4|750,64,64"
      "icons/hicolor/48x48/apps/${id}.png|--mirror,--distance,-14,--shrink,5|750,48,48"
      # The small menu icons, drawn for their size from the same picture.
      "icons/hicolor/32x32/apps/${id}.png|--mirror,--distance,-14,--small-icon|750,32,32"
      "icons/hicolor/24x24/apps/${id}.png|--mirror,--distance,-14,--small-icon|750,24,24"
      "icons/hicolor/16x16/apps/${id}.png|--mirror,--distance,-14,--small-icon|750,16,16"
      # The Windows program's icon: the same picture at 256 x 256, averaged down to each size
      # from 40 on, drawn for their size below; and those small icons on light and dark, for the
      # Windows page.
      "windows/starfield.ico|--mirror,--distance,-14|750"
      "windows/small-icons.png|--mirror,--distance,-14,--icon-sheet|750")
  # Linux has an offscreen driver with real GL, so no display is needed there; elsewhere the
  # tool briefly shows its window.
  if(UNIX AND NOT APPLE)
    set(ENV{SDL_VIDEODRIVER} offscreen)
  endif()
  foreach(picture IN LISTS pictures)
    string(REPLACE "|" ";" fields "${picture}")
    list(GET fields 0 output)
    list(GET fields 1 options)
    list(GET fields 2 frame)
    string(REPLACE "," ";" options "${options}")
    string(REPLACE "," ";" frame "${frame}")
    get_filename_component(folder "${OUT}/${output}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    # The tool reads star.bmp from the current folder.
    execute_process(COMMAND "${SNAPSHOT}" ${options} "${OUT}/${output}" ${frame} WORKING_DIRECTORY "${ASSETS}"
                    RESULT_VARIABLE result TIMEOUT 300)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "starfield_snapshot could not draw ${output}: ${result}")
    endif()
  endforeach()
  return()
endif()

add_executable(starfield_snapshot ${CMAKE_CURRENT_SOURCE_DIR}/snapshot.cpp)
target_link_libraries(starfield_snapshot PRIVATE starfield_app starfield_gl starfield_gl_headers)

add_custom_target(snapshots
  COMMAND ${CMAKE_COMMAND} -DSNAPSHOT=$<TARGET_FILE:starfield_snapshot> -DASSETS=${PROJECT_SOURCE_DIR}/assets
          -DOUT=${PROJECT_SOURCE_DIR}/assets -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS starfield_snapshot
  COMMENT "Drawing assets/screenshot.png and the icons"
  VERBATIM)
