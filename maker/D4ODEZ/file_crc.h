// CRC-32 (the zlib polynomial) of a whole file, read in blocks.
#pragma once

#include <cstdint>
#include <optional>

namespace tvkui {

struct FileCrc {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Size and CRC-32 of the regular file at path; nothing, with errno telling why, when it cannot
// be opened or read (EISDIR for a folder, EINVAL for a FIFO or another file that is not regular).
std::optional<FileCrc> ComputeFileCrc(const char* path);

}  // namespace tvkui
