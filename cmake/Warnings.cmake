# Warnings for the project's own targets (third-party headers come in as system includes).
add_library(dl_warnings INTERFACE)
target_compile_options(dl_warnings INTERFACE -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor)
