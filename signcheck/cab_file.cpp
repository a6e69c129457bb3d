#include "signcheck/cab_file.h"

#include <cstring>
#include <vector>

#include "signcheck/digest.h"
#include "signcheck/file_helpers.h"

namespace {

constexpr std::uint16_t kReservePresent = 0x0004;
constexpr std::uint16_t kSignedReserveSize = 20;
constexpr std::uint32_t kSignedReserveMark = 0x00100000;  // the reserve's first word, as signed

// The header fields the signature leaves out hold what a signer writes: reserved1 zero, no
// reserve per folder or data block (either would change how the signed bytes are read) and the
// reserve's mark. Other values are signed by nobody.
bool unhashed_fields_as_signed(const std::uint8_t header[kCabSignedHeader]) {
  return read_le32(header + 4) == 0 && header[38] == 0 && header[39] == 0 &&
         read_le32(header + 40) == kSignedReserveMark;
}

}  // namespace

sigfile_result cab_read_header(std::FILE* file, std::int64_t size, std::uint8_t out[kCabSignedHeader]) {
  if (file == nullptr || size <= 0 || out == nullptr) return SIGFILE_E_ARGUMENT;
  if (size < kCabSignedHeader) return SIGFILE_E_FILE_TYPE;
  std::uint8_t buf[kCabSignedHeader];
  if (std::fread(buf, 1, sizeof buf, file) != sizeof buf) return SIGFILE_E_READ;
  if (std::memcmp(buf, "MSCF", 4) != 0) return SIGFILE_E_FILE_TYPE;
  if ((read_le16(buf + 30) & kReservePresent) == 0 || read_le16(buf + 36) != kSignedReserveSize) {
    return SIGFILE_E_NOT_SIGNED;
  }
  std::memcpy(out, buf, sizeof buf);
  return SIGFILE_OK;
}

int cab_is_cab_file(const wchar_t* path) {
  unique_file file;
  std::int64_t size = 0;
  if (file_open_checked(path, &file, &size) != SIGFILE_OK) return 0;
  std::uint8_t header[kCabSignedHeader];
  const sigfile_result rc = cab_read_header(file.get(), size, header);
  return rc == SIGFILE_OK || rc == SIGFILE_E_NOT_SIGNED ? 1 : 0;
}

sigfile_result cab_get_signature_location(std::FILE* file, std::int64_t size, std::uint32_t* offset,
                                          std::uint32_t* length) {
  if (file == nullptr || size <= 0 || offset == nullptr || length == nullptr) return SIGFILE_E_ARGUMENT;
  std::uint8_t header[kCabSignedHeader];
  const sigfile_result rc = cab_read_header(file, size, header);
  if (rc != SIGFILE_OK) return rc;
  if (!unhashed_fields_as_signed(header)) return SIGFILE_E_FILE_TYPE;
  const std::uint32_t cb_cabinet = read_le32(header + 8);
  const std::uint32_t at = read_le32(header + 44);
  const std::uint32_t n = read_le32(header + 48);
  const std::int64_t end = static_cast<std::int64_t>(at) + n;
  if (end > size) return SIGFILE_E_TRUNCATED;
  // The reserve that places the area is not hashed, so the area must be all that follows the
  // cabinet: bytes before or after it would be signed by nobody, and an area inside the cabinet or
  // its header would pass signed bytes off as the signature.
  if (at != cb_cabinet || at < kCabSignedHeader || end != size) return SIGFILE_E_FILE_TYPE;
  *offset = at;
  *length = n;
  return SIGFILE_OK;
}

sigfile_result cab_get_pkcs7(const wchar_t* path, PKCS7** out) {
  if (out == nullptr) return SIGFILE_E_ARGUMENT;
  unique_file file;
  std::int64_t size = 0;
  sigfile_result rc = file_open_checked(path, &file, &size);
  if (rc != SIGFILE_OK) return rc;
  std::uint32_t offset = 0, length = 0;
  if ((rc = cab_get_signature_location(file.get(), size, &offset, &length)) != SIGFILE_OK) return rc;
  // The offset is taken as a signed 32-bit value; a negative one fails like a failed seek.
  if (static_cast<std::int32_t>(offset) < 0 ||
      file_seek64(file.get(), static_cast<std::int32_t>(offset), SEEK_SET) != 0) {
    return SIGFILE_E_READ;
  }
  std::vector<std::uint8_t> area;
  if ((rc = file_read_bytes(file.get(), length, &area)) != SIGFILE_OK) return rc;
  return pkcs7_from_padded_der(area, area, out);
}

sigfile_result cab_compute_digest(const wchar_t* path, int digest_id, std::uint8_t** out) {
  if (path == nullptr || path[0] == L'\0' || digest_id <= 0 || out == nullptr) return SIGFILE_E_ARGUMENT;
  unique_file file;
  std::int64_t size = 0;
  sigfile_result rc = file_open_checked(path, &file, &size);
  if (rc != SIGFILE_OK) return rc;
  std::uint8_t header[kCabSignedHeader];
  if ((rc = cab_read_header(file.get(), size, header)) != SIGFILE_OK) return rc;
  unique_bio bio(BIO_new_fp(file.get(), BIO_NOCLOSE));
  if (!bio) return SIGFILE_E_NO_MEMORY;
  BIO_seek(bio.get(), 0);
  hash_ctx* raw = nullptr;
  if ((rc = hash_ctx_new(digest_id, &raw)) != SIGFILE_OK) return rc;
  unique_hash_ctx ctx(raw);

  std::uint8_t dropped[20];
  const auto hash = [&](std::int64_t n) { return hash_ctx_update_from_bio(ctx.get(), bio.get(), n); };
  const auto drop = [&](int n) { BIO_read(bio.get(), dropped, n); };
  if ((rc = hash(4)) != SIGFILE_OK) return rc;     // signature
  drop(4);                                          // reserved1
  if ((rc = hash(26)) != SIGFILE_OK) return rc;    // cbCabinet .. setID
  drop(2);                                          // iCabinet
  drop(20);                                         // reserve sizes, signature offset and size
  if ((rc = hash(4)) != SIGFILE_OK) return rc;     // reserve bytes 16-19
  const std::uint32_t cb_cabinet = read_le32(header + 8);
  if (cb_cabinet <= kCabSignedHeader) return SIGFILE_E_NOT_READY;
  if ((rc = hash(cb_cabinet - kCabSignedHeader)) != SIGFILE_OK) return rc;
  return hash_ctx_final(ctx.get(), out);
}

sigfile_result cab_verify_checksum(const wchar_t* /*path*/) { return SIGFILE_E_NO_CHECKSUM; }
