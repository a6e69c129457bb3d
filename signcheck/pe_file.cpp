#include "signcheck/pe_file.h"

#include <cstring>
#include <span>
#include <vector>

#include "signcheck/digest.h"
#include "signcheck/file_helpers.h"

namespace {

constexpr int kMagicAt = 88;  // optional-header magic in the header prefix
constexpr int kOptional = 88;
constexpr std::uint16_t kCertRevision = 0x0200;
constexpr std::uint16_t kCertTypePkcs7 = 2;
constexpr std::size_t kEntryHeader = 8;  // dwLength, wRevision, wCertificateType

bool ReadExactly(std::FILE* file, void* out, std::size_t n) { return std::fread(out, 1, n, file) == n; }

struct Headers {
  std::uint8_t bytes[kPeHeaderPrefix];
  std::uint32_t e_lfanew() const { return read_le32(bytes + 60); }
  std::uint16_t magic() const { return read_le16(bytes + kMagicAt); }
  bool plus() const { return magic() == kPe32PlusMagic; }
  std::uint32_t checksum() const { return read_le32(bytes + kOptional + 64); }
  std::uint32_t rva_count() const { return read_le32(bytes + kOptional + (plus() ? 108 : 92)); }
  std::uint32_t cert_offset() const { return read_le32(bytes + kOptional + (plus() ? 144 : 128)); }
  std::uint32_t cert_size() const { return read_le32(bytes + kOptional + (plus() ? 148 : 132)); }
};

// Sum of little-endian 16-bit words; byte count must be even.
std::uint64_t SumWords(const std::uint8_t* p, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    sum += static_cast<std::uint64_t>(p[i]) | static_cast<std::uint64_t>(p[i + 1]) << 8;
  }
  return sum;
}

// Folding after every addition equals one end-around-carry reduction of the whole sum: zero only
// for a zero sum, else the residue modulo 0xFFFF taken in 1..0xFFFF.
std::uint32_t Fold(std::uint64_t total) {
  return total == 0 ? 0 : static_cast<std::uint32_t>((total - 1) % 0xFFFF + 1);
}

// Bytes after the certificate table are signed by nobody, so none may follow it but the zero
// padding that rounds the table to a multiple of 8 bytes.
sigfile_result CheckNothingAfterTable(std::FILE* file, std::int64_t table_end, std::uint32_t table_size,
                                      std::int64_t file_size) {
  const std::int64_t trailing = file_size - table_end;
  if (trailing == 0) return SIGFILE_OK;
  std::uint8_t bytes[8] = {};
  if (trailing >= static_cast<std::int64_t>(sizeof bytes)) return SIGFILE_E_FILE_TYPE;
  if (file_seek64(file, table_end, SEEK_SET) != 0 ||
      !ReadExactly(file, bytes, static_cast<std::size_t>(trailing))) {
    return SIGFILE_E_READ;
  }
  return is_zero_padding(table_size, std::span(bytes).first(static_cast<std::size_t>(trailing)))
             ? SIGFILE_OK
             : SIGFILE_E_FILE_TYPE;
}

// The content of the signature's entry, which with the zero padding that rounds it to 8 bytes must
// be the whole table: the directory entry that sizes the table is not hashed, so any other entry,
// or bytes beside it, would be signed by nobody.
sigfile_result SignatureEntry(std::span<const std::uint8_t> table,
                              std::span<const std::uint8_t>* content) {
  if (table.size() < kEntryHeader) return SIGFILE_E_FILE_TYPE;
  const std::uint32_t length = read_le32(table.data());
  if (read_le16(&table[4]) != kCertRevision || read_le16(&table[6]) != kCertTypePkcs7 ||
      length < kEntryHeader || length > table.size() ||
      !is_zero_padding(length, table.subspan(length))) {
    return SIGFILE_E_FILE_TYPE;
  }
  *content = table.subspan(kEntryHeader, length - kEntryHeader);
  return SIGFILE_OK;
}

}  // namespace

sigfile_result pe_read_headers(std::FILE* file, std::int64_t size, std::uint8_t out[kPeHeaderPrefix]) {
  if (file == nullptr || size <= 0 || out == nullptr) return SIGFILE_E_ARGUMENT;
  if (size <= kPeHeaderPrefix) return SIGFILE_E_FILE_TYPE;
  std::uint8_t buf[kPeHeaderPrefix] = {};
  if (!ReadExactly(file, buf, 64)) return SIGFILE_E_READ;
  if (buf[0] != 'M' || buf[1] != 'Z') return SIGFILE_E_FILE_TYPE;
  const std::uint32_t e_lfanew = read_le32(buf + 60);
  if (size <= static_cast<std::int64_t>(e_lfanew)) return SIGFILE_E_FILE_TYPE;
  // e_lfanew is taken as a signed 32-bit offset; a negative one fails like a failed seek.
  if (static_cast<std::int32_t>(e_lfanew) < 0 || file_seek64(file, static_cast<std::int32_t>(e_lfanew), SEEK_SET) != 0) {
    return SIGFILE_E_READ;
  }
  if (!ReadExactly(file, buf + 64, 4)) return SIGFILE_E_READ;
  if (std::memcmp(buf + 64, "PE\0\0", 4) != 0) return SIGFILE_E_FILE_TYPE;
  if (!ReadExactly(file, buf + 68, 20) || !ReadExactly(file, buf + 88, 2)) return SIGFILE_E_READ;
  const std::uint16_t magic = read_le16(buf + 88);
  std::size_t rest = 0;
  if (magic == kPe32PlusMagic) {
    rest = 150;
  } else if (magic == kPe32Magic) {
    rest = 134;
  } else {
    return SIGFILE_E_FILE_TYPE;
  }
  if (!ReadExactly(file, buf + 90, rest)) return SIGFILE_E_READ;
  std::memcpy(out, buf, kPeHeaderPrefix);
  return SIGFILE_OK;
}

int pe_is_pe_file(const wchar_t* path) {
  unique_file file;
  std::int64_t size = 0;
  if (file_open_checked(path, &file, &size) != SIGFILE_OK) return 0;
  std::uint8_t headers[kPeHeaderPrefix];
  return pe_read_headers(file.get(), size, headers) == SIGFILE_OK ? 1 : 0;
}

sigfile_result pe_get_cert_table(std::FILE* file, std::int64_t size, std::uint32_t* offset,
                                 std::uint32_t* table_size) {
  if (file == nullptr || size <= 0 || offset == nullptr || table_size == nullptr) {
    return SIGFILE_E_ARGUMENT;
  }
  Headers h;
  const sigfile_result rc = pe_read_headers(file, size, h.bytes);
  if (rc != SIGFILE_OK) return rc;
  if (h.rva_count() < 5) return SIGFILE_E_NOT_SIGNED;
  if (h.cert_offset() == 0 || h.cert_size() == 0) return SIGFILE_E_NOT_SIGNED;
  const std::int64_t table_end = static_cast<std::int64_t>(h.cert_offset()) + h.cert_size();
  if (table_end > size) return SIGFILE_E_TRUNCATED;
  const sigfile_result tail = CheckNothingAfterTable(file, table_end, h.cert_size(), size);
  if (tail != SIGFILE_OK) return tail;
  *offset = h.cert_offset();
  *table_size = h.cert_size();
  return SIGFILE_OK;
}

sigfile_result pe_get_pkcs7(const wchar_t* path, PKCS7** out) {
  if (out == nullptr) return SIGFILE_E_ARGUMENT;
  unique_file file;
  std::int64_t size = 0;
  sigfile_result rc = file_open_checked(path, &file, &size);
  if (rc != SIGFILE_OK) return rc;
  std::uint32_t offset = 0, table_size = 0;
  if ((rc = pe_get_cert_table(file.get(), size, &offset, &table_size)) != SIGFILE_OK) return rc;
  if (file_seek64(file.get(), offset, SEEK_SET) != 0) return SIGFILE_E_READ;
  std::vector<std::uint8_t> table;
  if ((rc = file_read_bytes(file.get(), table_size, &table)) != SIGFILE_OK) return rc;

  std::span<const std::uint8_t> content;
  if ((rc = SignatureEntry(table, &content)) != SIGFILE_OK) return rc;
  // The entry may hold more than the DER: only the zero padding that rounds the DER to 8 bytes.
  return pkcs7_from_padded_der(table, content, out);
}

std::uint32_t pe_checksum_of_stream(std::FILE* file, std::int64_t skip_at, sigfile_result* rc) {
  std::vector<std::uint8_t> block(kStreamBlock);
  std::uint64_t total = 0;
  std::uint64_t whole = 0;  // bytes read in whole words
  std::int64_t at = 0;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file);
    if (got == 0) break;
    std::size_t even = got & ~std::size_t{1};
    // The stored CheckSum's two words count as 0 (only when it starts on a word boundary).
    if (skip_at >= 0 && (skip_at & 1) == 0) {
      for (std::int64_t k = skip_at; k < skip_at + 4; ++k) {
        if (k >= at && k < at + static_cast<std::int64_t>(even)) block[static_cast<std::size_t>(k - at)] = 0;
      }
    }
    total += SumWords(block.data(), even);
    whole += even;
    at += static_cast<std::int64_t>(got);
    if (got & 1) break;  // only the end of the file gives an odd count: its last byte is not added
  }
  if (rc) *rc = std::ferror(file) ? SIGFILE_E_READ : SIGFILE_OK;
  return Fold(total) + static_cast<std::uint32_t>(whole);
}

sigfile_result pe_verify_checksum(const wchar_t* path) {
  unique_file file;
  std::int64_t size = 0;
  sigfile_result rc = file_open_checked(path, &file, &size);
  if (rc != SIGFILE_OK) return rc;
  Headers h;
  if ((rc = pe_read_headers(file.get(), size, h.bytes)) != SIGFILE_OK) return rc;
  if (h.magic() != kPe32Magic && h.magic() != kPe32PlusMagic) return SIGFILE_E_FILE_TYPE;
  if (file_seek64(file.get(), 0, SEEK_SET) != 0) return SIGFILE_E_READ;
  const std::uint32_t computed =
      pe_checksum_of_stream(file.get(), static_cast<std::int64_t>(h.e_lfanew()) + 88, nullptr);
  return computed == h.checksum() ? SIGFILE_OK : SIGFILE_E_CHECKSUM;
}

sigfile_result pe_compute_digest(const wchar_t* path, int digest_id, std::uint8_t** out) {
  if (path == nullptr || path[0] == L'\0' || digest_id <= 0 || out == nullptr) return SIGFILE_E_ARGUMENT;
  unique_file file;
  std::int64_t size = 0;
  sigfile_result rc = file_open_checked(path, &file, &size);
  if (rc != SIGFILE_OK) return rc;
  const auto size32 = static_cast<std::uint32_t>(size);
  Headers h;
  if ((rc = pe_read_headers(file.get(), size32, h.bytes)) != SIGFILE_OK) return rc;
  hash_ctx* raw = nullptr;
  if ((rc = hash_ctx_new(digest_id, &raw)) != SIGFILE_OK) return rc;
  unique_hash_ctx ctx(raw);
  unique_bio bio(BIO_new_fp(file.get(), BIO_NOCLOSE));
  if (!bio) return SIGFILE_E_NO_MEMORY;
  BIO_seek(bio.get(), 0);

  if (h.magic() != kPe32Magic && h.magic() != kPe32PlusMagic) return SIGFILE_E_FILE_TYPE;
  const bool plus = h.plus();
  const std::int64_t e_lfanew = h.e_lfanew();
  const std::int64_t cert_offset = h.cert_offset() == 0 ? size32 : h.cert_offset();
  const std::int64_t tail = cert_offset - e_lfanew - (plus ? 176 : 160);
  std::uint8_t dropped[8];
  const auto hash = [&](std::int64_t n) { return hash_ctx_update_from_bio(ctx.get(), bio.get(), n); };
  const auto drop = [&](int n) { BIO_read(bio.get(), dropped, n); };

  if ((rc = hash(e_lfanew)) != SIGFILE_OK) return rc;
  if ((rc = hash(88)) != SIGFILE_OK) return rc;
  drop(4);  // CheckSum
  if ((rc = hash(plus ? 76 : 60)) != SIGFILE_OK) return rc;
  drop(8);  // certificate-table directory entry
  if (tail <= 0) return SIGFILE_E_ARGUMENT;
  if ((rc = hash(tail)) != SIGFILE_OK) return rc;
  return hash_ctx_final(ctx.get(), out);
}
