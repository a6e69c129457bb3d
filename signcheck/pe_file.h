// The handler for PE files (PE32 and PE32+): recognition, certificate table, PKCS #7 signature,
// PE checksum and Authenticode digest.
#pragma once

#include <openssl/pkcs7.h>

#include <cstdint>
#include <cstdio>

#include "signcheck/result_codes.h"

inline constexpr int kPeHeaderPrefix = 240;
inline constexpr std::uint16_t kPe32Magic = 0x10b;
inline constexpr std::uint16_t kPe32PlusMagic = 0x20b;

sigfile_result pe_read_headers(std::FILE* file, std::int64_t size, std::uint8_t out[kPeHeaderPrefix]);
int pe_is_pe_file(const wchar_t* path);
// The certificate table's offset and size. It must end the file, but for the zero padding that
// rounds it to 8 bytes: anything else after it gives SIGFILE_E_FILE_TYPE.
sigfile_result pe_get_cert_table(std::FILE* file, std::int64_t size, std::uint32_t* offset,
                                 std::uint32_t* table_size);
// The PKCS #7 of the certificate table's one entry (revision 0x0200, type PKCS #7 signed data).
// The table must be that entry and the zero padding that rounds it to 8 bytes, and the entry the
// DER and the zero padding that rounds the DER to 8 bytes: anything more gives SIGFILE_E_FILE_TYPE.
sigfile_result pe_get_pkcs7(const wchar_t* path, PKCS7** out);
sigfile_result pe_verify_checksum(const wchar_t* path);
sigfile_result pe_compute_digest(const wchar_t* path, int digest_id, std::uint8_t** out);

// The PE checksum of the file's words: folded one's-complement sum plus the length in whole words.
// skip_at is the file offset of the stored CheckSum, whose two words count as 0.
std::uint32_t pe_checksum_of_stream(std::FILE* file, std::int64_t skip_at, sigfile_result* rc);
