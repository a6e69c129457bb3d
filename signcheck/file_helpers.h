// File helpers and the ASN.1 time conversion shared by the checker's handlers.
#pragma once

#include <openssl/asn1.h>
#include <openssl/pkcs7.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <span>
#include <vector>

#include "signcheck/result_codes.h"

int file_is_readable(const wchar_t* path);
int file_exists(const wchar_t* path);
// The file's size, or -1 when it cannot be opened or measured.
std::int64_t file_get_size64(const wchar_t* path);
// The size of an open file, which is left at its start; -1 when it cannot be measured.
std::int64_t file_size_of(std::FILE* file);
int file_seek64(std::FILE* file, std::int64_t offset, int origin);
// Opens a regular file for binary reading; null for anything else (a folder, a FIFO, a device),
// so that no caller reads a stream that never ends or waits for a writer.
std::FILE* file_open_read(const wchar_t* path);

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using unique_file = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for a handler's path-taking operation and measures it: SIGFILE_E_ARGUMENT for no
// path, SIGFILE_E_NO_FILE when it is not there, SIGFILE_E_READ when it is empty or cannot be
// measured, SIGFILE_E_OPEN when it cannot be opened.
sigfile_result file_open_checked(const wchar_t* path, unique_file* file, std::int64_t* size);

// Reads n bytes from the file's position: SIGFILE_E_NO_MEMORY when they do not fit in memory,
// SIGFILE_E_READ when the file ends first.
sigfile_result file_read_bytes(std::FILE* file, std::uint32_t n, std::vector<std::uint8_t>* out);

// Whether bytes are the zeros that round `end` bytes up to a multiple of 8, or fewer of them.
bool is_zero_padding(std::uint64_t end, std::span<const std::uint8_t> bytes);

// The PKCS #7 that decodes from `der`, a part of `area` that runs on to the area's end or short
// of it. Only the zero padding that rounds the DER (from the area's start) to 8 bytes may follow
// it in the area: a signature's bytes are signed by nobody, so any more would pass unchecked.
// SIGFILE_E_NO_SIGNATURE when nothing decodes, SIGFILE_E_FILE_TYPE for bytes after the DER.
sigfile_result pkcs7_from_padded_der(std::span<const std::uint8_t> area,
                                     std::span<const std::uint8_t> der, PKCS7** out);

// Little-endian fields of the file formats.
inline std::uint16_t read_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t read_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Seconds since 1970-01-01 UTC, or -1 for a time that cannot be given.
std::int64_t tm_to_time64(const std::tm* t);
std::int64_t timegm64(const std::tm* t);
sigfile_result asn1_time_to_time64(const ASN1_TIME* time, std::int64_t* out);

// The last second of the checker's time range (3000-12-31 23:59:59 UTC): a later time counts as
// one that cannot be given, as a time before 1970 does, so that every deployment of the checker
// reads the same stamps alike.
inline constexpr std::int64_t kMaxGmtime64 = 32535215999;
