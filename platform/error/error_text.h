// Error numbers in words, for the one-line messages of the tools, which a person reads.
#pragma once

#include "platform/types/win_types.h"

#include <string>

namespace platform {

// What a Win32 error number means, in a few lower-case words ("no such file", "the disk is
// full"); "error N" for a number that has no words here.
std::string ErrorText(DWORD error);

}  // namespace platform
