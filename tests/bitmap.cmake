# The bitmap reader's tests.

add_executable(bitmap_test unit/bitmap_test.cpp)
target_link_libraries(bitmap_test PRIVATE starfield_bitmap starfield_bmp_writer GTest::gtest_main)
# The shipped star texture is checked where it lies in the source tree.
target_compile_definitions(bitmap_test PRIVATE STARFIELD_STAR_BMP="${PROJECT_SOURCE_DIR}/assets/star.bmp")
gtest_discover_tests(bitmap_test PROPERTIES LABELS unit DISCOVERY_TIMEOUT 30)
