// Random bytes for keys, from the system's random source, and wiping secrets from memory.
#pragma once

#include "platform/types/win_types.h"

#include <span>

namespace platform {

// Fills the buffer from the system's random source (waits until the source is ready, never
// falls back to a weaker one). FALSE, with the thread's last error, when it cannot.
BOOL GenRandom(std::span<BYTE> out);

// Overwrites secret bytes with zeros in a way the compiler cannot drop.
void SecureZeroMemory(std::span<BYTE> bytes);

}  // namespace platform
