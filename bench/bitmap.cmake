# Load times and peak heap use of the bitmap reader, for tiny files that claim huge pictures and
# for the shipped star texture.
include(${PROJECT_SOURCE_DIR}/tests/support/bmp_writer.cmake)

add_executable(bitmap_bench ${CMAKE_CURRENT_SOURCE_DIR}/bitmap_bench.cpp)
target_link_libraries(bitmap_bench PRIVATE starfield_bitmap starfield_bmp_writer benchmark::benchmark_main)
target_compile_definitions(bitmap_bench PRIVATE STARFIELD_STAR_BMP="${PROJECT_SOURCE_DIR}/assets/star.bmp")
