// A module for the loader tests: one answer and a way to set the caller's last error.
#include "maker/support/host_last_error.h"

MAKER_EXPORT int ProbeAnswer() { return 42; }

MAKER_EXPORT void ProbeSetLastError(std::uint32_t error) { maker::SetHostLastError(error); }
