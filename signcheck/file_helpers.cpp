#include "signcheck/file_helpers.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "platform/files/files.h"
#include "platform/text/text.h"
#include "platform/time/time.h"
#include "signcheck/signature.h"

namespace {

// The path's bytes; "" (which names no file) for a path that no file name can hold.
std::string NativePath(const wchar_t* path) {
  std::string native;
  return platform::ToNativePath(path, native) ? native : std::string();
}

bool NonEmpty(const wchar_t* path) { return path != nullptr && path[0] != L'\0'; }

constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

int file_is_readable(const wchar_t* path) {
  return NonEmpty(path) && platform::PathIsReadable(path) ? 1 : 0;
}

int file_exists(const wchar_t* path) {
  return NonEmpty(path) && platform::PathExists(path) ? 1 : 0;
}

std::FILE* file_open_read(const wchar_t* path) {
  if (!NonEmpty(path)) return nullptr;
  // The file layer's opener: a FIFO or a folder is refused without waiting on it.
  return platform::OpenRegularFileStream(NativePath(path).c_str());
}

std::int64_t file_get_size64(const wchar_t* path) {
  unique_file file(file_open_read(path));
  return file ? file_size_of(file.get()) : -1;
}

std::int64_t file_size_of(std::FILE* file) {
  if (platform::SeekStream(file, 0, SEEK_END) != 0) return -1;
  const std::int64_t size = platform::StreamPosition(file);
  if (platform::SeekStream(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

int file_seek64(std::FILE* file, std::int64_t offset, int origin) {
  return platform::SeekStream(file, offset, origin);
}

sigfile_result file_read_bytes(std::FILE* file, std::uint32_t n, std::vector<std::uint8_t>* out) {
  try {
    out->resize(n);
  } catch (const std::bad_alloc&) {
    return SIGFILE_E_NO_MEMORY;
  }
  return std::fread(out->data(), 1, n, file) == n ? SIGFILE_OK : SIGFILE_E_READ;
}

bool is_zero_padding(std::uint64_t end, std::span<const std::uint8_t> bytes) {
  const std::uint64_t padding = (8 - end % 8) % 8;
  return bytes.size() <= padding &&
         std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
}

sigfile_result pkcs7_from_padded_der(std::span<const std::uint8_t> area,
                                     std::span<const std::uint8_t> der, PKCS7** out) {
  const unsigned char* p = der.data();
  std::unique_ptr<PKCS7, Pkcs7Free> signature(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  if (!signature) return SIGFILE_E_NO_SIGNATURE;
  const auto der_end = static_cast<std::size_t>(p - area.data());
  if (!is_zero_padding(der_end, area.subspan(der_end))) return SIGFILE_E_FILE_TYPE;
  *out = signature.release();
  return SIGFILE_OK;
}

sigfile_result file_open_checked(const wchar_t* path, unique_file* file, std::int64_t* size) {
  if (!NonEmpty(path)) return SIGFILE_E_ARGUMENT;
  if (!file_exists(path)) return SIGFILE_E_NO_FILE;
  file->reset(file_open_read(path));
  if (!*file) return SIGFILE_E_READ;
  *size = file_size_of(file->get());
  if (*size <= 0) {
    file->reset();
    return SIGFILE_E_READ;
  }
  return SIGFILE_OK;
}

std::int64_t tm_to_time64(const std::tm* t) {
  if (t == nullptr || t->tm_year < 70 || t->tm_mon < 0 || t->tm_mon > 11) return -1;
  const std::int64_t year = t->tm_year + 1900;
  const std::int64_t y = t->tm_mon < 2 ? year - 1 : year;
  const std::int64_t leap = y / 4 - y / 100 + y / 400 - 477;
  const std::int64_t days = (year - 1970) * 365 + leap + kDaysBefore[t->tm_mon] + t->tm_mday;
  return ((days * 24 + t->tm_hour - 24) * 60 + t->tm_min) * 60 + t->tm_sec;
}

std::int64_t timegm64(const std::tm* t) {
  const std::int64_t seconds = tm_to_time64(t);
  if (seconds < 0 || seconds > kMaxGmtime64) return -1;
  // The C library's gmtime must give the same second back: a time it cannot represent fails.
  std::tm back{};
  if (!platform::UtcCalendarTime(seconds, back)) return -1;
  const std::int64_t again = tm_to_time64(&back);
  return again < 0 ? -1 : again;
}

sigfile_result asn1_time_to_time64(const ASN1_TIME* time, std::int64_t* out) {
  if (time == nullptr || out == nullptr) return SIGFILE_E_ARGUMENT;
  const int type = ASN1_STRING_type(time);
  if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME) return SIGFILE_E_ARGUMENT;
  std::tm broken{};
  if (ASN1_TIME_to_tm(time, &broken) != 1) return SIGFILE_E_TIME;
  const std::int64_t seconds = timegm64(&broken);
  if (seconds == -1) return SIGFILE_E_TIME;
  *out = seconds;
  return SIGFILE_OK;
}
