# Every target links zarn_warnings so that one place decides the diagnostics.
add_library(zarn_warnings INTERFACE)
target_compile_options(zarn_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wimplicit-fallthrough -Wformat=2 -Wundef
  # Designated initializers that leave members at their defaults are intended.
  -Wno-missing-field-initializers
  $<$<BOOL:${ZARN_WERROR}>:-Werror>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports impossible overlaps inside std::string at -O3 (GCC bug 105329).
  target_compile_options(zarn_warnings INTERFACE -Wno-restrict)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(zarn_warnings INTERFACE
    -include ${PROJECT_SOURCE_DIR}/cmake/clang/concepts_level.h -Wno-builtin-macro-redefined)
endif()
