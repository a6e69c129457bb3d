// The running program: its own file, its process and thread numbers.
#pragma once

#include "platform/types/win_types.h"

#include <string>

namespace platform {

// The full path of the running executable (GetModuleFileNameW of the program's own module).
// Empty, with the thread's last error, when it cannot be learned.
std::wstring GetModuleFileName();

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

}  // namespace platform
