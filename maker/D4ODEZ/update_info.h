// The update information file "tvk.ui": reading and writing its text form.
//
//   TVKUI 1
//   product QVS
//   # name <TAB> size <TAB> crc <TAB> alt-crc <TAB> use-alt <TAB> skip
//   setup.exe<TAB>1048576<TAB>1a2b3c4d<TAB>00000000<TAB>0<TAB>0
//
// UTF-8 text, lines end in LF (a CR before it is ignored). The first line names the format and its
// version, the next non-comment line the product code. Blank lines and lines starting with "#" are
// ignored. Each further line is one file: its name without folder (1 to 275 bytes, no "/", "\" or
// control characters, not "." or ".."), its size in bytes (decimal, below 2^32), its CRC-32 and an
// alternate CRC-32 (8 hex digits each), whether the alternate CRC applies (0 or 1) and whether the
// record is to be skipped (0 or 1). A malformed file line is dropped; a wrong first line or a
// missing product line makes the whole file unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvkui {

inline constexpr std::string_view kFileName = "tvk.ui";
inline constexpr std::string_view kMagic = "TVKUI 1";
inline constexpr std::size_t kMaxNameBytes = 275;
inline constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxRecords = 65536;

struct FileEntry {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t alt_crc = 0;
  bool use_alt_crc = false;
  bool skip = false;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

struct UpdateInfo {
  std::string product;
  std::vector<FileEntry> files;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// True when name can stand in a file line.
bool IsValidName(std::string_view name);

// True when code can stand in the product line: 1 to 32 letters, digits, "-" or "_".
bool IsValidProduct(std::string_view code);

// The update information in text, or nothing when the text is not update information (wrong first
// line, no product line, larger than kMaxFileBytes). Malformed file lines are dropped, and lines
// beyond kMaxRecords are ignored.
std::optional<UpdateInfo> Parse(std::string_view text);

// The text form of info. Every entry must have a valid name and the product a valid code; Parse
// reads the result back unchanged.
std::string Format(const UpdateInfo& info);

}  // namespace tvkui
