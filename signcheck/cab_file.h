// The handler for signed cabinets: recognition, the signature found through the header reserve,
// and the Authenticode digest of the cabinet.
#pragma once

#include <openssl/pkcs7.h>

#include <cstdint>
#include <cstdio>

#include "signcheck/result_codes.h"

inline constexpr int kCabSignedHeader = 60;

sigfile_result cab_read_header(std::FILE* file, std::int64_t size, std::uint8_t out[kCabSignedHeader]);
int cab_is_cab_file(const wchar_t* path);
// The signature area, placed by the header reserve. The header fields the signature leaves out
// must hold what a signer writes, and the area must start where the hashed cabinet ends, after
// the header, and end the file. An area past the end gives SIGFILE_E_TRUNCATED, anything else
// SIGFILE_E_FILE_TYPE.
sigfile_result cab_get_signature_location(std::FILE* file, std::int64_t size, std::uint32_t* offset,
                                          std::uint32_t* length);
// The PKCS #7 that decodes from the signature area, which must hold the DER and the zero padding
// that rounds it to 8 bytes, and nothing more (SIGFILE_E_FILE_TYPE).
sigfile_result cab_get_pkcs7(const wchar_t* path, PKCS7** out);
sigfile_result cab_compute_digest(const wchar_t* path, int digest_id, std::uint8_t** out);
sigfile_result cab_verify_checksum(const wchar_t* path);
