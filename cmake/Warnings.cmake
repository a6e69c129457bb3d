# Warnings for the project's own targets (third-party headers come in as system includes).
add_library(dl_warnings INTERFACE)
target_compile_options(dl_warnings INTERFACE -Wall -Wextra -Wnon-virtual-dtor
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
  $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>)
