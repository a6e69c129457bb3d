// The rhash command as the independent HAS-160 implementation.
#pragma once

#include <string>
#include <vector>

#include "hex.h"

namespace cipher_test {

// The HAS-160 digests of the messages as lower-case hex, computed by one run of `rhash` over
// temporary files. Throws when rhash cannot be run.
std::vector<std::string> RhashHas160(const std::vector<Bytes>& messages);

}  // namespace cipher_test
