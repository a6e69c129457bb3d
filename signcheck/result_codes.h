// Result codes of the signature checker: 0 for success, 0x22000001 to 0x2200002a for failures.
#pragma once

#include <cstdint>

using sigfile_result = std::uint32_t;

inline constexpr sigfile_result SIGFILE_OK = 0;
inline constexpr sigfile_result SIGFILE_E_ARGUMENT = 0x22000001;         // bad argument
inline constexpr sigfile_result SIGFILE_E_NO_MEMORY = 0x22000002;        // allocation or library object
inline constexpr sigfile_result SIGFILE_E_NO_FILE = 0x22000003;          // no file at the path
inline constexpr sigfile_result SIGFILE_E_OPEN = 0x22000004;             // cannot be opened for reading
inline constexpr sigfile_result SIGFILE_E_READ = 0x22000005;             // read/seek failed, empty, unreadable
inline constexpr sigfile_result SIGFILE_E_UNUSED_06 = 0x22000006;        // never produced
inline constexpr sigfile_result SIGFILE_E_NOT_READY = 0x22000007;        // not initialised / not ready
inline constexpr sigfile_result SIGFILE_E_NO_CHECKSUM = 0x22000008;      // checksum not applicable
inline constexpr sigfile_result SIGFILE_E_FILE_TYPE = 0x22000009;        // not a supported kind of file
inline constexpr sigfile_result SIGFILE_E_TRUNCATED = 0x2200000a;        // data beyond the end of the file
inline constexpr sigfile_result SIGFILE_E_CHECKSUM = 0x2200000b;         // PE checksum mismatch
inline constexpr sigfile_result SIGFILE_E_NO_SIGNATURE = 0x2200000c;     // no usable signature
inline constexpr sigfile_result SIGFILE_E_SPC_CONTENT = 0x2200000d;      // content does not decode
inline constexpr sigfile_result SIGFILE_E_NOT_SIGNED = 0x2200000e;       // not signed / no nested one
inline constexpr sigfile_result SIGFILE_E_SIGNER_NAME = 0x2200000f;      // signer is not the maker
inline constexpr sigfile_result SIGFILE_E_VERIFY = 0x22000010;           // signature does not verify
inline constexpr sigfile_result SIGFILE_E_TIME = 0x22000011;             // a time does not decode/convert
inline constexpr sigfile_result SIGFILE_E_UNTRUSTED = 0x22000012;        // no chain to a trusted root
inline constexpr sigfile_result SIGFILE_E_UNUSED_13 = 0x22000013;        // never produced
inline constexpr sigfile_result SIGFILE_E_NO_TIMESTAMP = 0x22000014;     // no usable time stamp
inline constexpr sigfile_result SIGFILE_E_CERT_TIME = 0x22000015;        // not valid at the signing time
inline constexpr sigfile_result SIGFILE_E_ROOTS = 0x22000016;            // built-in roots unreadable
inline constexpr sigfile_result SIGFILE_E_CRL = 0x22000017;              // revocation list unusable
inline constexpr sigfile_result SIGFILE_E_REVOKED = 0x22000018;          // a certificate is revoked
inline constexpr sigfile_result SIGFILE_E_SUBJECT = 0x22000019;          // signer subject unreadable
inline constexpr sigfile_result SIGFILE_E_EXTRACT = 0x2200001a;          // digest file not extracted
inline constexpr sigfile_result SIGFILE_E_DIGEST_LINE = 0x2200001b;      // digest line malformed
inline constexpr sigfile_result SIGFILE_E_DIGEST_ALG = 0x2200001c;       // unsupported digest
inline constexpr sigfile_result SIGFILE_E_DIGEST = 0x2200001d;           // digest update/final failed
inline constexpr sigfile_result SIGFILE_E_MISMATCH = 0x2200001e;         // digest mismatch
inline constexpr sigfile_result SIGFILE_E_WINTRUST = 0x2200001f;         // wintrust table not loaded
inline constexpr sigfile_result SIGFILE_E_CRYPT32 = 0x22000020;          // crypt32 table not loaded
inline constexpr sigfile_result SIGFILE_E_ACCEPTED_29 = 0x22000029;      // never produced
inline constexpr sigfile_result SIGFILE_E_BUFFER = 0x2200002a;           // caller's buffer too small

// A short name for a result code ("ok", "mismatch", ...), for tools and logs.
const char* sigfile_result_name(sigfile_result code);
