#include "Common/CabExtract.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/files/files.h"
#include "platform/text/text.h"

namespace {

constexpr std::uint16_t kCabVersion = 0x0103;
constexpr std::uint16_t kFlagReservePresent = 0x0004;
constexpr std::uint32_t kReserveMin = 12;
constexpr std::uint32_t kReserveMax = 60000;
constexpr int kHeaderSize = 36;
constexpr int kFolderSize = 8;
constexpr int kFileEntrySize = 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int ReadBytes(std::FILE* file, void* out, std::size_t count) {
  if (file == nullptr || out == nullptr) return CAB_E_ARGUMENT;
  if (std::fread(out, 1, count, file) != count) return CAB_E_READ;
  return static_cast<int>(count);
}

// Runs each reader in turn; stops at the first negative result.
template <typename... Reads>
int ReadAll(Reads... reads) {
  int rc = 0;
  ((rc >= 0 ? (rc = reads()) : rc), ...);
  return rc;
}

bool HeaderAccepted(const CabHeader& h) {
  return std::memcmp(h.signature, "MSCF", 4) == 0 && h.reserved1 == 0 && h.reserved2 == 0 &&
         h.reserved3 == 0 && h.version == kCabVersion && h.cFolders == 1 && h.cFiles == 1 &&
         (h.flags == 0 || h.flags == kFlagReservePresent) && h.setID == 0 && h.iCabinet == 0;
}

int Extract(std::FILE* file, std::uint8_t* out, std::uint32_t* size) {
  if (platform::SeekStream(file, 0, SEEK_END) != 0) return CAB_E_SEEK;
  const std::int64_t length = platform::StreamPosition(file);
  if (length < 0) return CAB_E_READ;
  if (platform::SeekStream(file, 0, SEEK_SET) != 0) return CAB_E_SEEK;

  CabHeader header{};
  int rc = ReadCabHeader(file, &header);
  if (rc < 0) return rc;
  if (!HeaderAccepted(header)) return CAB_E_FORMAT;

  std::uint32_t trailer = 0;
  if (header.flags == kFlagReservePresent) {
    CabReserve reserve{};
    rc = ReadCabReserve(file, &reserve);
    if (rc < 0) return rc;
    if (reserve.r2 != header.cbCabinet) return CAB_E_FORMAT;
    trailer = reserve.r3;
  }
  const std::uint32_t expected = header.cbCabinet + trailer;  // 32-bit sum, as stored
  if (static_cast<unsigned long long>(expected) != static_cast<unsigned long long>(length)) {
    return CAB_E_FORMAT;
  }

  CabFolder folder{};
  if ((rc = ReadCabFolder(file, &folder)) < 0) return rc;
  if (folder.typeCompress != 0) return CAB_E_FORMAT;
  if (platform::StreamPosition(file) != std::int64_t{header.coffFiles}) return CAB_E_FORMAT;

  CabFileEntry entry{};
  if ((rc = ReadCabFileEntry(file, &entry)) < 0) return rc;
  if (entry.uoffFolderStart != 0 || entry.iFolder != 0) return CAB_E_FORMAT;

  char name[kCabMaxName];
  rc = ReadCabName(file, name);
  if (rc < 0 || rc >= static_cast<int>(kCabMaxName)) return CAB_E_OVERFLOW;
  if (platform::StreamPosition(file) != std::int64_t{folder.coffCabStart}) return CAB_E_FORMAT;

  std::uint8_t block_data[kCabMaxBlock];
  std::uint32_t total = 0;
  int last = kFileEntrySize;
  for (std::uint32_t i = 0; i < folder.cCFData; ++i) {
    CabDataBlock block{};
    rc = ReadCabDataBlock(file, &block, block_data);
    if (rc < 0) return rc;
    std::uint8_t sizes[4];
    std::memcpy(sizes, &block.cbData, 2);
    std::memcpy(sizes + 2, &block.cbUncomp, 2);
    const std::uint32_t sum = CabChecksum(sizes, 4, CabChecksum(block_data, block.cbData, 0));
    if (sum != block.csum) return CAB_E_CHECKSUM;
    if (static_cast<std::uint64_t>(total) + block.cbData > *size) return CAB_E_OVERFLOW;
    std::memcpy(out + total, block_data, block.cbData);
    total += block.cbData;
    last = block.cbData;
  }
  if (total != entry.cbFile) return CAB_E_FORMAT;
  *size = total;
  return last;
}

}  // namespace

int ReadCabU32(std::FILE* file, std::uint32_t* value) {
  std::uint8_t b[4];
  const int rc = ReadBytes(file, value == nullptr ? nullptr : b, 4);
  if (rc < 0) return rc;
  *value = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return 4;
}

int ReadCabU16(std::FILE* file, std::uint16_t* value) {
  std::uint8_t b[2];
  const int rc = ReadBytes(file, value == nullptr ? nullptr : b, 2);
  if (rc < 0) return rc;
  *value = static_cast<std::uint16_t>(b[0] | b[1] << 8);
  return 2;
}

int ReadCabHeader(std::FILE* file, CabHeader* h) {
  if (file == nullptr || h == nullptr) return CAB_E_ARGUMENT;
  const int rc = ReadAll([&] { return ReadBytes(file, h->signature, 4); },
                         [&] { return ReadCabU32(file, &h->reserved1); },
                         [&] { return ReadCabU32(file, &h->cbCabinet); },
                         [&] { return ReadCabU32(file, &h->reserved2); },
                         [&] { return ReadCabU32(file, &h->coffFiles); },
                         [&] { return ReadCabU32(file, &h->reserved3); },
                         [&] { return ReadCabU16(file, &h->version); },
                         [&] { return ReadCabU16(file, &h->cFolders); },
                         [&] { return ReadCabU16(file, &h->cFiles); },
                         [&] { return ReadCabU16(file, &h->flags); },
                         [&] { return ReadCabU16(file, &h->setID); },
                         [&] { return ReadCabU16(file, &h->iCabinet); });
  return rc < 0 ? rc : kHeaderSize;
}

int ReadCabReserve(std::FILE* file, CabReserve* r) {
  if (file == nullptr || r == nullptr) return CAB_E_ARGUMENT;
  int rc = ReadCabU32(file, &r->sizes);
  if (rc < 0) return rc;
  // One range test on the whole word: cbCFFolder and cbCFData must be 0 as well.
  if (r->sizes < kReserveMin || r->sizes > kReserveMax) return CAB_E_FORMAT;
  rc = ReadAll([&] { return ReadCabU32(file, &r->r1); }, [&] { return ReadCabU32(file, &r->r2); },
               [&] { return ReadCabU32(file, &r->r3); });
  if (rc < 0) return rc;
  const std::int64_t rest = r->sizes - kReserveMin;
  if (rest != 0 && platform::SeekStream(file, rest, SEEK_CUR) != 0) return CAB_E_SEEK;
  return static_cast<int>(4 + r->sizes);
}

int ReadCabFolder(std::FILE* file, CabFolder* f) {
  if (file == nullptr || f == nullptr) return CAB_E_ARGUMENT;
  const int rc = ReadAll([&] { return ReadCabU32(file, &f->coffCabStart); },
                         [&] { return ReadCabU16(file, &f->cCFData); },
                         [&] { return ReadCabU16(file, &f->typeCompress); });
  return rc < 0 ? rc : kFolderSize;
}

int ReadCabFileEntry(std::FILE* file, CabFileEntry* e) {
  if (file == nullptr || e == nullptr) return CAB_E_ARGUMENT;
  const int rc = ReadAll([&] { return ReadCabU32(file, &e->cbFile); },
                         [&] { return ReadCabU32(file, &e->uoffFolderStart); },
                         [&] { return ReadCabU16(file, &e->iFolder); },
                         [&] { return ReadCabU16(file, &e->date); },
                         [&] { return ReadCabU16(file, &e->time); },
                         [&] { return ReadCabU16(file, &e->attribs); });
  return rc < 0 ? rc : kFileEntrySize;
}

int ReadCabName(std::FILE* file, char* name) {
  if (file == nullptr || name == nullptr) return CAB_E_ARGUMENT;
  for (std::uint32_t n = 0; n < kCabMaxName; ++n) {
    const int c = std::fgetc(file);
    if (c == EOF) return std::ferror(file) ? CAB_E_READ : -3;
    name[n] = static_cast<char>(c);
    if (c == 0) return static_cast<int>(n);
  }
  return static_cast<int>(kCabMaxName);
}

int ReadCabDataBlock(std::FILE* file, CabDataBlock* block, std::uint8_t* data) {
  if (file == nullptr || block == nullptr || data == nullptr) return CAB_E_ARGUMENT;
  std::uint32_t sizes = 0;
  const int rc = ReadAll([&] { return ReadCabU32(file, &block->csum); },
                         [&] { return ReadCabU32(file, &sizes); });
  if (rc < 0) return rc;
  block->cbData = static_cast<std::uint16_t>(sizes & 0xFFFF);
  block->cbUncomp = static_cast<std::uint16_t>(sizes >> 16);
  if (block->cbData > kCabMaxBlock) return CAB_E_OVERFLOW;
  if (block->cbData == 0) return CAB_E_READ;  // an empty block counts as a short read
  if (ReadBytes(file, data, block->cbData) < 0) return CAB_E_READ;
  return block->cbData;
}

std::uint32_t CabChecksum(const std::uint8_t* data, std::size_t length, std::uint32_t seed) {
  std::uint32_t sum = seed;
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    sum ^= static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
           static_cast<std::uint32_t>(data[i + 2]) << 16 |
           static_cast<std::uint32_t>(data[i + 3]) << 24;
  }
  std::uint32_t tail = 0;
  for (; i < length; ++i) tail = tail << 8 | data[i];
  return sum ^ tail;
}

int ExtractCabSingleFile(const wchar_t* path, void* buffer, std::uint32_t* size) {
  if (path == nullptr || buffer == nullptr || size == nullptr) return CAB_E_ARGUMENT;
  std::string native;
  if (!platform::ToNativePath(path, native)) return CAB_E_OPEN;
  File file(platform::OpenRegularFileStream(native.c_str()));
  if (!file) return CAB_E_OPEN;
  return Extract(file.get(), static_cast<std::uint8_t*>(buffer), size);
}
