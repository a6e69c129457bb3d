#include "signcheck/digest.h"

#include <openssl/objects.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "signcheck/file_helpers.h"

namespace {

const EVP_MD* DigestByName(int digest_id) {
  const char* name = OBJ_nid2sn(digest_id);
  return name == nullptr ? nullptr : EVP_get_digestbyname(name);
}

}  // namespace

void mem_free(void* p) {
  if (p != nullptr) std::free(p);
}

int digest_length(int digest_id) {
  if (digest_id == kDigestIdHas160) return 20;
  const EVP_MD* md = digest_id > 0 ? DigestByName(digest_id) : nullptr;
  return md == nullptr ? 0 : EVP_MD_get_size(md);
}

sigfile_result hash_ctx_new(int digest_id, hash_ctx** out) {
  if (digest_id < 0 || out == nullptr) return SIGFILE_E_ARGUMENT;
  auto* raw = static_cast<hash_ctx*>(std::calloc(1, sizeof(hash_ctx)));
  if (raw == nullptr) return SIGFILE_E_NO_MEMORY;
  unique_hash_ctx ctx(raw);
  ctx->digest_id = digest_id;
  if (digest_id == kDigestIdHas160) {
    ctx->has160 = static_cast<has160_ctx*>(std::calloc(1, sizeof(has160_ctx)));
    if (ctx->has160 == nullptr) return SIGFILE_E_NO_MEMORY;
    has160_init(ctx->has160);
  } else {
    const EVP_MD* md = DigestByName(digest_id);
    if (md == nullptr) return SIGFILE_E_DIGEST_ALG;
    ctx->evp = EVP_MD_CTX_new();
    if (ctx->evp == nullptr) return SIGFILE_E_NO_MEMORY;
    if (EVP_DigestInit_ex(ctx->evp, md, nullptr) != 1) return SIGFILE_E_DIGEST_ALG;
  }
  ctx->ready = 1;
  *out = ctx.release();
  return SIGFILE_OK;
}

void hash_ctx_free(hash_ctx* ctx) {
  if (ctx == nullptr) return;
  EVP_MD_CTX_free(ctx->evp);
  std::free(ctx->has160);
  std::free(ctx);
}

sigfile_result hash_ctx_update(hash_ctx* ctx, const std::uint8_t* bytes, std::int64_t offset,
                               std::int64_t length) {
  if (ctx == nullptr || bytes == nullptr || offset < 0 || length <= 0) return SIGFILE_E_ARGUMENT;
  if (!ctx->ready || (ctx->evp == nullptr && ctx->has160 == nullptr)) return SIGFILE_E_NOT_READY;
  const auto* start = bytes + offset;
  const auto n = static_cast<std::size_t>(length);
  if (ctx->has160 != nullptr) {
    has160_update(ctx->has160, start, n);
    return SIGFILE_OK;
  }
  return EVP_DigestUpdate(ctx->evp, start, n) == 1 ? SIGFILE_OK : SIGFILE_E_DIGEST;
}

sigfile_result hash_ctx_update_from_bio(hash_ctx* ctx, BIO* bio, std::int64_t count) {
  if (ctx == nullptr || bio == nullptr || count <= 0) return SIGFILE_E_ARGUMENT;
  if (!ctx->ready || (ctx->evp == nullptr && ctx->has160 == nullptr)) return SIGFILE_E_NOT_READY;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, kStreamBlock)));
  std::int64_t done = 0;
  while (done < count) {
    const int want = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), count - done));
    const int got = BIO_read(bio, buffer.data(), want);
    if (got <= 0) break;
    const sigfile_result rc = hash_ctx_update(ctx, buffer.data(), 0, got);
    if (rc != SIGFILE_OK) return rc;
    done += got;
  }
  return SIGFILE_OK;
}

sigfile_result hash_ctx_final(hash_ctx* ctx, std::uint8_t** out) {
  if (ctx == nullptr || out == nullptr) return SIGFILE_E_ARGUMENT;
  if (!ctx->ready || (ctx->evp == nullptr && ctx->has160 == nullptr)) return SIGFILE_E_NOT_READY;
  if (ctx->has160 != nullptr) {
    auto* digest = static_cast<std::uint8_t*>(std::calloc(20, 1));
    if (digest == nullptr) return SIGFILE_E_NO_MEMORY;
    has160_final(digest, ctx->has160);
    *out = digest;
    return SIGFILE_OK;
  }
  const EVP_MD* md = EVP_MD_CTX_get0_md(ctx->evp);
  if (md == nullptr) return SIGFILE_E_NOT_READY;
  const int size = EVP_MD_get_size(md);
  if (size <= 0) return SIGFILE_E_DIGEST_ALG;
  unique_bytes digest(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1)));
  if (!digest) return SIGFILE_E_NO_MEMORY;
  if (EVP_DigestFinal_ex(ctx->evp, digest.get(), nullptr) != 1) return SIGFILE_E_DIGEST;
  *out = digest.release();
  return SIGFILE_OK;
}

sigfile_result bin_to_hex(char** out, const std::uint8_t* bytes, int length) {
  if (out == nullptr || bytes == nullptr || length < 1) return SIGFILE_E_ARGUMENT;
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto* text = static_cast<char*>(std::calloc(2 * static_cast<std::size_t>(length) + 1, 1));
  if (text == nullptr) return SIGFILE_E_NO_MEMORY;
  for (int i = 0; i < length; ++i) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 0x0F];
  }
  *out = text;
  return SIGFILE_OK;
}

sigfile_result digest_to_hex(int digest_id, const std::uint8_t* bytes, char** out) {
  if (digest_id <= 0 || bytes == nullptr || out == nullptr) return SIGFILE_E_ARGUMENT;
  const int length = digest_length(digest_id);
  if (length <= 0) return SIGFILE_E_DIGEST_ALG;
  return bin_to_hex(out, bytes, length);
}

sigfile_result file_compute_digest(const wchar_t* path, int digest_id, std::uint8_t** out) {
  if (path == nullptr || path[0] == L'\0' || digest_id <= 0 || out == nullptr) {
    return SIGFILE_E_ARGUMENT;
  }
  if (!file_is_readable(path)) return SIGFILE_E_READ;
  // Nothing to hash: empty, or no regular file (a folder, FIFO or device is not opened here).
  unique_file file(file_open_read(path));
  if (!file) return SIGFILE_E_TRUNCATED;
  const std::int64_t size = file_size_of(file.get());
  if (size <= 0) return SIGFILE_E_TRUNCATED;
  hash_ctx* raw = nullptr;
  sigfile_result rc = hash_ctx_new(digest_id, &raw);
  if (rc != SIGFILE_OK) return rc;
  unique_hash_ctx ctx(raw);
  unique_bio bio(BIO_new_fp(file.get(), BIO_NOCLOSE));
  if (!bio) return SIGFILE_E_NO_MEMORY;
  BIO_seek(bio.get(), 0);
  rc = hash_ctx_update_from_bio(ctx.get(), bio.get(), size);
  if (rc != SIGFILE_OK) return rc;
  return hash_ctx_final(ctx.get(), out);
}
