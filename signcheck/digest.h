// The checker's digest machinery: a context over an OpenSSL message digest or the checker's own
// HAS-160, fed from memory or from a BIO, hexadecimal text, and the digest of a whole file.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>

#include "signcheck/has160.h"
#include "signcheck/result_codes.h"

inline constexpr int kDigestIdHas160 = 10160;

struct hash_ctx {
  int ready;
  int digest_id;
  EVP_MD_CTX* evp;      // for every id but HAS-160
  has160_ctx* has160;   // for HAS-160
};

sigfile_result hash_ctx_new(int digest_id, hash_ctx** out);
sigfile_result hash_ctx_update(hash_ctx* ctx, const std::uint8_t* bytes, std::int64_t offset,
                               std::int64_t length);
// Feeds up to count bytes read from bio; a source that ends early is no error.
sigfile_result hash_ctx_update_from_bio(hash_ctx* ctx, BIO* bio, std::int64_t count);
// The digest bytes, allocated with malloc (free with mem_free); the context stays the caller's.
sigfile_result hash_ctx_final(hash_ctx* ctx, std::uint8_t** out);
void hash_ctx_free(hash_ctx* ctx);

sigfile_result bin_to_hex(char** out, const std::uint8_t* bytes, int length);
sigfile_result digest_to_hex(int digest_id, const std::uint8_t* bytes, char** out);
sigfile_result file_compute_digest(const wchar_t* path, int digest_id, std::uint8_t** out);
// The digest's length in bytes, or 0 for an id without a digest.
int digest_length(int digest_id);

void mem_free(void* p);

// Owners for the checker's heap results.
struct MemFree {
  void operator()(void* p) const { mem_free(p); }
};
using unique_bytes = std::unique_ptr<std::uint8_t, MemFree>;
using unique_text = std::unique_ptr<char, MemFree>;
struct HashCtxFree {
  void operator()(hash_ctx* ctx) const { hash_ctx_free(ctx); }
};
using unique_hash_ctx = std::unique_ptr<hash_ctx, HashCtxFree>;
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using unique_bio = std::unique_ptr<BIO, BioFree>;

// The block size of every streamed read. Larger than the 4096 bytes the format needs, for speed;
// memory stays bounded by this constant.
inline constexpr std::size_t kStreamBlock = 1 << 18;
