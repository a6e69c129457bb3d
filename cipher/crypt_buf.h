// The cipher library's byte buffer and its status codes.
//
// A CryptBuf is a heap record holding a heap block of bytes; whoever receives one owns it and
// releases it with CryptBufFree (wipes the meaningful bytes first) or CryptBufFreeNoWipe.
// Operations that can fail return null and report one of the status codes below through an
// optional out-parameter; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

using CryptStatus = std::uint32_t;

inline constexpr CryptStatus CRYPT_STATUS_OK = 0x220a1001;
inline constexpr CryptStatus CRYPT_STATUS_NO_MEMORY = 0x220a1102;
inline constexpr CryptStatus CRYPT_STATUS_BAD_KEY = 0x220a1105;
inline constexpr CryptStatus CRYPT_STATUS_BAD_CONTEXT = 0x220a1301;
inline constexpr CryptStatus CRYPT_STATUS_ENCRYPT_FAILED = 0x220a1302;
inline constexpr CryptStatus CRYPT_STATUS_DECRYPT_FAILED = 0x220a1303;

struct CryptBuf {
  std::uint8_t* data;  // owned; null only in a record made by CryptBufNew
  std::int32_t len;    // meaningful bytes at data; the block may be larger
};

// A record {null, 0}; null when out of memory.
CryptBuf* CryptBufNew();
// A record whose block holds `size` zero bytes and whose len is 0, to be filled by the caller.
CryptBuf* CryptBufAlloc(std::int32_t size);
// A copy of `size` bytes (0 allowed: an empty, non-null block). On failure null and
// CRYPT_STATUS_NO_MEMORY; a negative size, or no source bytes for a non-zero size, fails the same
// way.
CryptBuf* CryptBufFromBytes(std::int32_t size, const void* bytes, CryptStatus* status);
// As CryptBufFromBytes, for key material: zero bytes fail too. Every failure gives null and
// CRYPT_STATUS_BAD_KEY.
CryptBuf* CryptBufFromKey(std::int32_t size, const void* bytes, CryptStatus* status);
// Zeroes the len meaningful bytes, then frees block and record. Null is accepted.
void CryptBufFree(CryptBuf* buffer);
// Frees block and record without zeroing. Null is accepted.
void CryptBufFreeNoWipe(CryptBuf* buffer);

// Copies `count` bytes one by one from the first byte up; returns `destination`.
void* CryptCopyBytes(void* destination, const void* source, std::size_t count);

// Ownership for C++ callers: releases with CryptBufFree.
struct CryptBufDeleter {
  void operator()(CryptBuf* buffer) const { CryptBufFree(buffer); }
};
using UniqueCryptBuf = std::unique_ptr<CryptBuf, CryptBufDeleter>;
