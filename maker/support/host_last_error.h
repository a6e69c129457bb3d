// The thread's last error as seen from inside a stand-in library. The program's module loader
// hands the library the program's own last-error functions, so that an error set here is the one
// the caller reads. Until then (a library linked by name) the library keeps its own per thread.
#pragma once

#include <cstdint>

#define MAKER_EXPORT extern "C" __attribute__((visibility("default")))

namespace maker {

void SetHostLastError(std::uint32_t error);
std::uint32_t GetHostLastError();

}  // namespace maker
