// The signature checker's entry points: Authenticode verification of PE files and signed
// cabinets, the check of a file against a signed digest file, and a file's digest as hex text.
// Every call returns a result code of signcheck/result_codes.h (0 for success).
#pragma once

#include <openssl/pkcs7.h>

#include <cstdint>

#include "signcheck/result_codes.h"

// Initialises the checker once per process; 0, or SIGFILE_E_NOT_READY.
sigfile_result sigfile_init();
// Verifies the file's signatures (the primary, then each nested one, until one passes).
sigfile_result sigfile_verify(const wchar_t* path);
// Verifies hash_file's own signature, then target's digest against the digest line it holds.
sigfile_result sigfile_verify_with_hash_file(const wchar_t* target, const wchar_t* hash_file);
// The whole file's digest as upper-case hex text with its NUL in buffer (buffer_size bytes).
// hash_type: 2 SHA-256, 3 HAS-160, 5 SHA-384, 6 SHA-512.
sigfile_result sigfile_file_hash_hex(const wchar_t* path, int hash_type, int buffer_size, char* buffer);
// Releases the calling thread's OpenSSL state.
void sigfile_thread_cleanup();

// ---- the driver and its parts ----------------------------------------------------------------

struct filetype_handlers {
  int type;  // 1 PE file, 2 signed cabinet
  sigfile_result (*check_checksum)(const wchar_t* path);
  sigfile_result (*compute_digest)(const wchar_t* path, int digest_id, std::uint8_t** out);
  sigfile_result (*get_pkcs7)(const wchar_t* path, PKCS7** out);
};

// Verification modes of the driver.
inline constexpr int kModePrimaryOnly = 0;   // the primary signature alone
inline constexpr int kModeFirstPass = 1;     // stop at the first signature that passes
inline constexpr int kModeAllMustPass = 2;   // stop at the first signature that fails

sigfile_result sigfile_verify_signatures(const wchar_t* path, int mode);
sigfile_result filetype_select_handlers(const wchar_t* path, filetype_handlers* out);
int sigfile_hash_nid_for_type(int hash_type);
sigfile_result sigfile_check_hash_file(const wchar_t* target, const wchar_t* hash_file);
// 1 once sigfile_init has completed and OpenSSL is ready.
int sigfile_is_ready();
