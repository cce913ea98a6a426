# Debian's packages only; nothing is fetched at configure time.
#
# The C libraries are linked by name, not by the path of their shared object,
# so that the fully static installer picks their archives (-static makes the
# linker choose lib*.a) while tests and sanitizer builds link them shared.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED libsodium)
find_package(ZLIB REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_library(TINFO_LIBRARY NAMES tinfo REQUIRED)
find_package(Threads REQUIRED)

foreach(lib sodium z tinfo)
  add_library(zarn_dep_${lib} INTERFACE)
  target_link_libraries(zarn_dep_${lib} INTERFACE ${lib})
  add_library(zarn::${lib} ALIAS zarn_dep_${lib})
endforeach()

if(ZARN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ZARN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
