# The tests' in-memory BMP writer, used by the bitmap and real-GL tests and by the fuzzer's
# corpus maker (which is built without the tests).
include_guard(GLOBAL)
add_library(starfield_bmp_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/BmpWriter.cpp)
target_include_directories(starfield_bmp_writer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(starfield_bmp_writer PUBLIC starfield_warnings)
