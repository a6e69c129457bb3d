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
sigfile_result cab_get_signature_location(std::FILE* file, std::int64_t size, std::uint32_t* offset,
                                          std::uint32_t* length);
sigfile_result cab_get_pkcs7(const wchar_t* path, PKCS7** out);
sigfile_result cab_compute_digest(const wchar_t* path, int digest_id, std::uint8_t** out);
sigfile_result cab_verify_checksum(const wchar_t* path);
