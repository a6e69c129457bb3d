#include "signcheck/sigfile.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "Common/CabExtract.h"
#include "signcheck/cab_file.h"
#include "signcheck/crypt_api.h"
#include "signcheck/digest.h"
#include "signcheck/file_helpers.h"
#include "signcheck/pe_file.h"
#include "signcheck/signature.h"
#include "signcheck/spc_content.h"
#include "signcheck/trust_store.h"

namespace {

// Run-once words and their outcomes; each flag is written before its word becomes 2.
std::atomic<int> g_init_word{0};
std::atomic<int> g_init_done{0};
std::atomic<int> g_openssl_word{0};
std::atomic<int> g_openssl_ready{0};

constexpr std::uint64_t kOpensslInitFlags = OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                                            OPENSSL_INIT_ADD_ALL_CIPHERS |
                                            OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_ATEXIT;
constexpr std::size_t kDigestLineCapacity = 256;

bool Empty(const wchar_t* path) { return path == nullptr || path[0] == L'\0'; }

void sigfile_openssl_init_once() {
  if (OPENSSL_init_crypto(kOpensslInitFlags, nullptr) != 1) return;
  if (OBJ_create(kNestedSignatureOid, nullptr, nullptr) == 0) return;
  if (OBJ_create(kRfc3161TimestampOid, nullptr, nullptr) == 0) return;
  g_openssl_ready = 1;
}

sigfile_result sigfile_openssl_init() {
  run_once(&g_openssl_word, sigfile_openssl_init_once);
  return g_openssl_ready ? SIGFILE_OK : SIGFILE_E_NOT_READY;
}

void sigfile_openssl_cleanup() {
  if (g_openssl_ready) {
    OPENSSL_cleanup();
    g_openssl_ready = 0;
  }
}

void sigfile_atexit() {
  crypt_api_unload();
  sigfile_openssl_cleanup();
}

void sigfile_init_once() {
  if (sigfile_openssl_init() != SIGFILE_OK) return;
  crypt_api_load();  // without the tables the system root stores are simply not consulted
  std::atexit(sigfile_atexit);
  g_init_done = 1;
}

struct StackFree {
  void operator()(STACK_OF(PKCS7)* s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};
using unique_signatures = std::unique_ptr<STACK_OF(PKCS7), StackFree>;

// Checks one signature of the file; the driver's step 8.
sigfile_result VerifyOne(PKCS7* signature, const filetype_handlers& handlers, const wchar_t* path,
                         int mode, int count, X509_STORE* store) {
  sigfile_result rc = pkcs7_check_signer_name(signature, kMakerSignerName);
  if (rc != SIGFILE_OK) return rc;
  int digest_id = 0;
  int signed_length = 0;
  std::uint8_t* raw_signed = nullptr;
  if ((rc = spc_get_message_digest(signature, &digest_id, &raw_signed, &signed_length)) != SIGFILE_OK) {
    return rc;
  }
  unique_bytes signed_digest(raw_signed);
  if (mode != kModeAllMustPass && count >= 2 && digest_id == NID_sha1) return SIGFILE_E_DIGEST_ALG;
  std::uint8_t* raw_file = nullptr;
  if ((rc = handlers.compute_digest(path, digest_id, &raw_file)) != SIGFILE_OK) return rc;
  unique_bytes file_digest(raw_file);
  if (signed_length != digest_length(digest_id) ||
      std::memcmp(signed_digest.get(), file_digest.get(), static_cast<std::size_t>(signed_length)) != 0) {
    return SIGFILE_E_MISMATCH;
  }
  std::int64_t signing_time = 0;
  if ((rc = pkcs7_get_signing_time(signature, store, &signing_time)) != SIGFILE_OK) return rc;
  X509_VERIFY_PARAM* param = X509_STORE_get0_param(store);
  if (param == nullptr) return SIGFILE_E_NO_MEMORY;
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(signing_time));
  return pkcs7_verify_content(signature, store);
}

// The file's digest under digest_id as hex text.
sigfile_result FileDigestHex(const wchar_t* path, int digest_id, unique_text* out) {
  std::uint8_t* raw_digest = nullptr;
  sigfile_result rc = file_compute_digest(path, digest_id, &raw_digest);
  if (rc != SIGFILE_OK) return rc;
  unique_bytes digest(raw_digest);
  char* raw_hex = nullptr;
  if ((rc = digest_to_hex(digest_id, digest.get(), &raw_hex)) != SIGFILE_OK) return rc;
  out->reset(raw_hex);
  return SIGFILE_OK;
}

}  // namespace

int sigfile_is_ready() { return g_init_done && g_openssl_ready ? 1 : 0; }

sigfile_result sigfile_init() {
  const int done = run_once(&g_init_word, sigfile_init_once);
  return done && g_init_done ? SIGFILE_OK : SIGFILE_E_NOT_READY;
}

void sigfile_thread_cleanup() {
  if (g_openssl_ready) OPENSSL_thread_stop();
}

int sigfile_hash_nid_for_type(int hash_type) {
  switch (hash_type) {
    case 2: return NID_sha256;
    case 3: return kDigestIdHas160;
    case 5: return NID_sha384;
    case 6: return NID_sha512;
    default: return 0;
  }
}

sigfile_result filetype_select_handlers(const wchar_t* path, filetype_handlers* out) {
  if (Empty(path) || out == nullptr) return SIGFILE_E_ARGUMENT;
  if (!file_exists(path)) return SIGFILE_E_NO_FILE;
  if (cab_is_cab_file(path)) {
    *out = {2, cab_verify_checksum, cab_compute_digest, cab_get_pkcs7};
    return SIGFILE_OK;
  }
  if (pe_is_pe_file(path)) {
    *out = {1, pe_verify_checksum, pe_compute_digest, pe_get_pkcs7};
    return SIGFILE_OK;
  }
  return SIGFILE_E_FILE_TYPE;
}

sigfile_result sigfile_verify_signatures(const wchar_t* path, int mode) {
  if (Empty(path)) return SIGFILE_E_ARGUMENT;
  if (!g_openssl_ready) return SIGFILE_E_NOT_READY;
  filetype_handlers handlers{};
  sigfile_result rc = filetype_select_handlers(path, &handlers);
  if (rc != SIGFILE_OK) return rc;
  rc = handlers.check_checksum(path);
  if (rc != SIGFILE_OK && rc != SIGFILE_E_NO_CHECKSUM) return rc;
  PKCS7* raw_primary = nullptr;
  if ((rc = handlers.get_pkcs7(path, &raw_primary)) != SIGFILE_OK) return rc;
  std::unique_ptr<PKCS7, Pkcs7Free> primary(raw_primary);

  unique_signatures signatures;
  if (mode != kModePrimaryOnly) {
    STACK_OF(PKCS7)* nested = nullptr;
    rc = pkcs7_get_nested_signatures(primary.get(), &nested);
    if (rc != SIGFILE_OK && rc != SIGFILE_E_NOT_SIGNED) return rc;
    signatures.reset(nested);
  }
  if (!signatures) signatures.reset(sk_PKCS7_new_null());
  if (!signatures || sk_PKCS7_insert(signatures.get(), primary.get(), 0) <= 0) return SIGFILE_E_NO_MEMORY;
  primary.release();
  const int count = sk_PKCS7_num(signatures.get());

  X509_STORE* raw_store = nullptr;
  if ((rc = trust_store_create(&raw_store)) != SIGFILE_OK) return rc;
  unique_store store(raw_store);

  for (int i = 0; i < count; ++i) {
    rc = VerifyOne(sk_PKCS7_value(signatures.get(), i), handlers, path, mode, count, store.get());
    if (mode == kModeFirstPass && rc == SIGFILE_OK) break;
    if (mode == kModeAllMustPass && rc != SIGFILE_OK) break;
  }
  ERR_clear_error();
  return rc;
}

sigfile_result sigfile_check_hash_file(const wchar_t* target, const wchar_t* hash_file) {
  if (Empty(target) || Empty(hash_file)) return SIGFILE_E_ARGUMENT;
  if (!g_openssl_ready) return SIGFILE_E_NOT_READY;
  char line[kDigestLineCapacity + 1] = {};
  std::uint32_t size = kDigestLineCapacity;
  if (ExtractCabSingleFile(hash_file, line, &size) <= 0) return SIGFILE_E_EXTRACT;
  char* comma = static_cast<char*>(std::memchr(line, ',', size));
  if (comma == nullptr) return SIGFILE_E_DIGEST_LINE;
  *comma = '\0';
  const char* type_text = line;
  const char* hex_text = comma + 1;
  if (type_text[0] == '\0' || hex_text[0] == '\0') return SIGFILE_E_DIGEST_LINE;
  const int digest_id = sigfile_hash_nid_for_type(std::atoi(type_text));
  if (digest_id == 0) return SIGFILE_E_DIGEST_ALG;
  unique_text hex;
  const sigfile_result rc = FileDigestHex(target, digest_id, &hex);
  if (rc != SIGFILE_OK) return rc;
  if (hex.get()[0] == '\0') return SIGFILE_E_DIGEST_ALG;
  return std::strlen(hex.get()) == std::strlen(hex_text) && strcasecmp(hex.get(), hex_text) == 0
             ? SIGFILE_OK
             : SIGFILE_E_MISMATCH;
}

sigfile_result sigfile_verify(const wchar_t* path) {
  if (Empty(path)) return SIGFILE_E_ARGUMENT;
  return sigfile_verify_signatures(path, kModeFirstPass);
}

sigfile_result sigfile_verify_with_hash_file(const wchar_t* target, const wchar_t* hash_file) {
  if (Empty(target) || Empty(hash_file)) return SIGFILE_E_ARGUMENT;
  const sigfile_result rc = sigfile_verify_signatures(hash_file, kModeFirstPass);
  if (rc != SIGFILE_OK) return rc;
  return sigfile_check_hash_file(target, hash_file);
}

sigfile_result sigfile_file_hash_hex(const wchar_t* path, int hash_type, int buffer_size, char* buffer) {
  if (Empty(path) || buffer == nullptr) return SIGFILE_E_ARGUMENT;
  const int digest_id = sigfile_hash_nid_for_type(hash_type);
  if (digest_id == 0) return SIGFILE_E_DIGEST_ALG;
  unique_text hex;
  const sigfile_result rc = FileDigestHex(path, digest_id, &hex);
  if (rc != SIGFILE_OK) return rc;
  const std::size_t length = std::strlen(hex.get());
  if (length == 0) return SIGFILE_E_DIGEST;
  if (buffer_size <= 0 || static_cast<std::size_t>(buffer_size) <= length) return SIGFILE_E_BUFFER;
  std::memcpy(buffer, hex.get(), length + 1);
  return SIGFILE_OK;
}
