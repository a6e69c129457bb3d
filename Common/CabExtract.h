// Reader of single-file cabinets: copies the one stored (uncompressed) file of a cabinet into the
// caller's buffer after checking the cabinet's structure and every data block's checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Results of ExtractCabSingleFile; success is the non-negative length of the last data block.
inline constexpr int CAB_E_ARGUMENT = -1;   // null path, buffer or size pointer
inline constexpr int CAB_E_READ = -2;       // read failed or met the end of the file
inline constexpr int CAB_E_OVERFLOW = -5;   // block or name too long, or data beyond the capacity
inline constexpr int CAB_E_CHECKSUM = -6;   // a data block's checksum does not match
inline constexpr int CAB_E_OPEN = -7;       // the file cannot be opened
inline constexpr int CAB_E_SEEK = -8;       // a seek failed
inline constexpr int CAB_E_FORMAT = -9;     // not a cabinet this reader accepts

inline constexpr std::uint32_t kCabMaxBlock = 32768;
inline constexpr std::uint32_t kCabMaxName = 260;

// Copies the cabinet's one file into buffer. On entry *size is the buffer's capacity in bytes; on
// success it holds the file's length. On failure *size is unchanged.
int ExtractCabSingleFile(const wchar_t* path, void* buffer, std::uint32_t* size);

// The fixed part of the cabinet header (CFHEADER).
struct CabHeader {
  std::uint8_t signature[4];
  std::uint32_t reserved1;
  std::uint32_t cbCabinet;
  std::uint32_t reserved2;
  std::uint32_t coffFiles;
  std::uint32_t reserved3;
  std::uint16_t version;  // versionMinor in the low byte, versionMajor in the high byte
  std::uint16_t cFolders;
  std::uint16_t cFiles;
  std::uint16_t flags;
  std::uint16_t setID;
  std::uint16_t iCabinet;
};

// The header reserve of a signed cabinet: its size field and the first three words of its data.
struct CabReserve {
  std::uint32_t sizes;  // cbCFHeader | cbCFFolder << 16 | cbCFData << 24
  std::uint32_t r1;
  std::uint32_t r2;  // equals cbCabinet
  std::uint32_t r3;  // length of what follows the cabinet (the signature)
};

struct CabFolder {
  std::uint32_t coffCabStart;
  std::uint16_t cCFData;
  std::uint16_t typeCompress;
};

struct CabFileEntry {
  std::uint32_t cbFile;
  std::uint32_t uoffFolderStart;
  std::uint16_t iFolder;
  std::uint16_t date;
  std::uint16_t time;
  std::uint16_t attribs;
};

struct CabDataBlock {
  std::uint32_t csum;
  std::uint16_t cbData;
  std::uint16_t cbUncomp;
};

// Field readers over an open stream; each returns the bytes consumed or a negative result.
int ReadCabU32(std::FILE* file, std::uint32_t* value);
int ReadCabU16(std::FILE* file, std::uint16_t* value);
int ReadCabHeader(std::FILE* file, CabHeader* header);
int ReadCabReserve(std::FILE* file, CabReserve* reserve);
int ReadCabFolder(std::FILE* file, CabFolder* folder);
int ReadCabFileEntry(std::FILE* file, CabFileEntry* entry);
// The name's length without its zero byte; kCabMaxName when no zero came within that many bytes;
// -3 at the end of the file, -2 on a read error.
int ReadCabName(std::FILE* file, char* name);
// Reads the block's header into block and its cbData bytes into data (kCabMaxBlock bytes).
int ReadCabDataBlock(std::FILE* file, CabDataBlock* block, std::uint8_t* data);

// The cabinet format's CSUM over length bytes, starting from seed.
std::uint32_t CabChecksum(const std::uint8_t* data, std::size_t length, std::uint32_t seed);
