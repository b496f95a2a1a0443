# The star texture generator. assets/star.bmp is kept in the source tree; the star_bitmap target
# rewrites it from the generator, and only when asked for by name.
add_executable(make_star_bmp ${CMAKE_CURRENT_SOURCE_DIR}/make_star_bmp.cpp)
target_link_libraries(make_star_bmp PRIVATE starfield_warnings)

add_custom_target(star_bitmap
  COMMAND make_star_bmp ${PROJECT_SOURCE_DIR}/assets/star.bmp
  COMMENT "Writing assets/star.bmp"
  VERBATIM)
