// The engine's file reads: a small text file whole, and the CRC-32 of any file in blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tvkui {

struct FileCrc {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// The whole regular file at path when it is at most max_bytes long; nothing when it is missing,
// larger or unreadable.
std::optional<std::string> ReadSmallFile(const char* path, std::size_t max_bytes);

// Size and CRC-32 (the zlib polynomial) of the regular file at path; nothing when it cannot be opened or read.
std::optional<FileCrc> ComputeFileCrc(const char* path);

}  // namespace tvkui
