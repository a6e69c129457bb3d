// The small block cipher that wraps the debug log's keys: an XTEA variant with its own delta,
// round count and second key index, which the log and key file formats depend on.
#pragma once

#include <array>
#include <cstddef>

#include "platform/types/win_types.h"

using XteaKey = std::array<BYTE, 16>;

// The value the wrapping key has always had. It is only the starting value of a setting: whoever
// sets the log up (or reads a log) can give another one, and files made under it need the same.
inline constexpr XteaKey kXteaDefaultKeyInitial = {0x5e, 0x1c, 0x08, 0xb7, 0xa3, 0xf2, 0x4d, 0x96,
                                                   0xc0, 0x7e, 0x1b, 0x38, 0xd2, 0xa9, 0xf4, 0x15};

// The key that XteaCrypt uses when it is given none. Process-wide; safe to call from any thread.
XteaKey GetXteaDefaultKey();
void SetXteaDefaultKey(const XteaKey& key);

// Enciphers (direction non-zero) or deciphers (0) `length` bytes in place, in independent 8-byte
// blocks; a trailing partial block is left as it is. A null key means the default key. Returns 1.
int XteaCrypt(const BYTE* key, BYTE* data, int length, int direction);
