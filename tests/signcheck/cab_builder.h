// Builds single-folder cabinets byte by byte, so that tests can bend any field of the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/CabExtract.h"

namespace testcab {

using Bytes = std::vector<std::uint8_t>;

inline void PutU16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void SetU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void SetU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Header fields that tests bend: cbCabinet, and the signature area's offset and length in the
// signed header reserve.
inline constexpr std::size_t kCbCabinetAt = 8;
inline constexpr std::size_t kSignatureOffsetAt = 44;
inline constexpr std::size_t kSignatureLengthAt = 48;

struct CabFields {
  std::vector<Bytes> blocks{Bytes{'2', ',', 'A', 'B'}};
  std::string signature = "MSCF";  // four bytes
  std::uint16_t version = 0x0103;
  std::string name = "pemo.txt";
  std::uint16_t folders = 1;
  std::uint16_t files = 1;
  std::uint16_t flags = 0;       // 4 adds a header reserve
  std::uint16_t set_id = 0;
  std::uint16_t i_cabinet = 0;
  std::uint16_t type_compress = 0;
  std::uint32_t reserve_size = 20;   // cbCFHeader when flags has 4
  std::uint8_t reserve_folder = 0;   // cbCFFolder
  std::uint8_t reserve_data = 0;     // cbCFData
  std::uint32_t reserve_mark = 0x00100000;  // R1, as a signer writes it
  std::uint32_t trailer = 0;         // bytes after the cabinet (R3), filled with 0xEE
  std::int64_t r2_delta = 0;         // added to R2 (normally cbCabinet)
  std::int64_t file_size_delta = 0;  // added to cbFile
  std::int64_t coff_files_delta = 0;      // added to coffFiles (normally the end of CFFOLDER)
  std::int64_t coff_cab_start_delta = 0;  // added to coffCabStart (normally the first block)
  std::uint32_t folder_start = 0;         // uoffFolderStart
  std::uint16_t i_folder = 0;             // iFolder
  bool corrupt_checksum_to_zero = false;
};

// Offsets of interesting fields, filled by Build.
struct Layout {
  std::size_t folder = 0;
  std::size_t file_entry = 0;
  std::size_t first_block = 0;
};

inline Bytes Build(const CabFields& s, Layout* layout = nullptr) {
  Bytes b(s.signature.begin(), s.signature.end());
  PutU32(b, 0);  // reserved1
  PutU32(b, 0);  // cbCabinet, patched below
  PutU32(b, 0);  // reserved2
  PutU32(b, 0);  // coffFiles, patched below
  PutU32(b, 0);  // reserved3
  PutU16(b, s.version);
  PutU16(b, s.folders);
  PutU16(b, s.files);
  PutU16(b, s.flags);
  PutU16(b, s.set_id);
  PutU16(b, s.i_cabinet);
  std::size_t r2_at = 0;
  if (s.flags & 4) {
    PutU16(b, static_cast<std::uint16_t>(s.reserve_size));
    b.push_back(s.reserve_folder);
    b.push_back(s.reserve_data);
    const std::size_t start = b.size();
    PutU32(b, s.reserve_mark);  // R1
    r2_at = b.size();
    PutU32(b, 0);            // R2, patched
    PutU32(b, s.trailer);    // R3
    while (b.size() < start + s.reserve_size) b.push_back(0);
  }
  const std::size_t folder = b.size();
  PutU32(b, 0);  // coffCabStart, patched
  PutU16(b, static_cast<std::uint16_t>(s.blocks.size()));
  PutU16(b, s.type_compress);
  SetU32(b, 16,
         static_cast<std::uint32_t>(static_cast<std::int64_t>(b.size()) + s.coff_files_delta));
  const std::size_t file_entry = b.size();
  std::uint64_t total = 0;
  for (const auto& blk : s.blocks) total += blk.size();
  PutU32(b, static_cast<std::uint32_t>(static_cast<std::int64_t>(total) + s.file_size_delta));
  PutU32(b, s.folder_start);
  PutU16(b, s.i_folder);
  PutU16(b, 0x5821);
  PutU16(b, 0x8000);
  PutU16(b, 0x20);
  b.insert(b.end(), s.name.begin(), s.name.end());
  b.push_back(0);
  SetU32(b, folder,
         static_cast<std::uint32_t>(static_cast<std::int64_t>(b.size()) + s.coff_cab_start_delta));
  const std::size_t first_block = b.size();
  for (const auto& blk : s.blocks) {
    std::uint8_t sizes[4] = {static_cast<std::uint8_t>(blk.size()),
                             static_cast<std::uint8_t>(blk.size() >> 8),
                             static_cast<std::uint8_t>(blk.size()),
                             static_cast<std::uint8_t>(blk.size() >> 8)};
    const std::uint32_t sum = CabChecksum(sizes, 4, CabChecksum(blk.data(), blk.size(), 0));
    PutU32(b, s.corrupt_checksum_to_zero ? 0 : sum);
    b.insert(b.end(), sizes, sizes + 4);
    b.insert(b.end(), blk.begin(), blk.end());
  }
  const std::uint32_t cb_cabinet = static_cast<std::uint32_t>(b.size());
  SetU32(b, kCbCabinetAt, cb_cabinet);
  if (r2_at) SetU32(b, r2_at, static_cast<std::uint32_t>(cb_cabinet + s.r2_delta));
  if (s.trailer != 0) b.insert(b.end(), s.trailer, std::uint8_t{0xEE});
  if (layout) *layout = Layout{folder, file_entry, first_block};
  return b;
}

}  // namespace testcab
