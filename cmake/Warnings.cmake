# Warning flags for every target of the project; third-party headers come in as system includes.
add_library(starfield_warnings INTERFACE)
if(MSVC)
  target_compile_options(starfield_warnings INTERFACE /W4 $<$<BOOL:${STARFIELD_WARNINGS_AS_ERRORS}>:/WX>)
else()
  target_compile_options(starfield_warnings INTERFACE -Wall -Wextra -Wpedantic
                                                      $<$<BOOL:${STARFIELD_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
