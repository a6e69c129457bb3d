// The built-in root certificates and revocation list, as PEM text.
#pragma once

#include <cstddef>

extern const char kBuiltinRootsPem[];
extern const std::size_t kBuiltinRootsPemSize;
extern const char kBuiltinCrlPem[];
extern const std::size_t kBuiltinCrlPemSize;

// The serial number that the built-in revocation list revokes, and from when.
inline constexpr const char* kBuiltinRevokedSerial = "5C2A9E13D4F07B86A1E3C95D2F4B7A01";
