// The calling thread's last error number, as the BOOL-returning calls of the program report it.
#pragma once

#include "platform/types/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD error);
