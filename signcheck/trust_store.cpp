#include "signcheck/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/text/text.h"
#include "signcheck/builtin_pem.h"
#include "signcheck/digest.h"
#include "signcheck/file_helpers.h"

namespace {

constexpr unsigned long kStoreFlags = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
constexpr int kPurposeAny = X509_PURPOSE_ANY;
constexpr const char* kCodeSigningOid = "1.3.6.1.5.5.7.3.3";
constexpr const char* kRootNameWords[] = {"digicert", "sectigo", "usertrust rsa", "globalsign"};

struct CertStackFree {
  void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};
struct CrlStackFree {
  void operator()(STACK_OF(X509_CRL)* s) const { sk_X509_CRL_pop_free(s, X509_CRL_free); }
};
struct CrlFree {
  void operator()(X509_CRL* c) const { X509_CRL_free(c); }
};

template <typename Stack, typename Item, typename Read, typename Push, typename New, typename Free,
          typename Num>
Stack* ReadAllPem(BIO* bio, const char* pass, Read read, Push push, New make, Free free_stack,
                  Num count) {
  if (bio == nullptr) return nullptr;
  Stack* stack = make();
  if (stack == nullptr) return nullptr;
  BIO_seek(bio, 0);
  while (Item* item = read(bio, nullptr, nullptr, const_cast<char*>(pass))) push(stack, item);
  ERR_clear_error();  // the end of the text leaves an error behind
  if (count(stack) == 0) {
    free_stack(stack);
    return nullptr;
  }
  return stack;
}

void ImportStore(const crypt_api_table* api, X509_STORE* store, DWORD flags) {
  const crypt32_part& c = api->crypt32;
  HCERTSTORE system = c.CertOpenStore(reinterpret_cast<const char*>(CERT_STORE_PROV_SYSTEM_A), 0, 0,
                                      flags, "ROOT");
  if (system == nullptr) return;
  for (PCCERT_CONTEXT cert = c.CertEnumCertificatesInStore(system, nullptr); cert != nullptr;
       cert = c.CertEnumCertificatesInStore(system, cert)) {
    if (cert->pbCertEncoded == nullptr || cert->cbCertEncoded == 0) continue;
    if (!rootstore_sig_alg_ok(cert)) continue;
    if (c.CertVerifyTimeValidity(nullptr, cert->pCertInfo) != 0) continue;
    if (!rootstore_usage_ok(api, cert)) continue;
    if (!rootstore_name_ok(api, cert)) continue;
    const unsigned char* p = cert->pbCertEncoded;
    X509* decoded = d2i_X509(nullptr, &p, static_cast<long>(cert->cbCertEncoded));
    if (decoded == nullptr) continue;
    X509_STORE_add_cert(store, decoded);  // a duplicate of a built-in root is fine
    X509_free(decoded);
  }
  ERR_clear_error();
  c.CertCloseStore(system, 0);
}

}  // namespace

STACK_OF(X509)* pem_read_certs(BIO* bio, const char* pass) {
  return ReadAllPem<STACK_OF(X509), X509>(
      bio, pass, PEM_read_bio_X509, [](STACK_OF(X509)* s, X509* x) { sk_X509_push(s, x); },
      [] { return sk_X509_new_null(); }, [](STACK_OF(X509)* s) { sk_X509_free(s); },
      [](STACK_OF(X509)* s) { return sk_X509_num(s); });
}

STACK_OF(X509)* pem_read_certs_retry(BIO* bio, const char* pass) {
  STACK_OF(X509)* certs = pem_read_certs(bio, pass);
  return certs != nullptr ? certs : pem_read_certs(bio, nullptr);
}

STACK_OF(X509_CRL)* pem_read_crls(BIO* bio, const char* pass) {
  return ReadAllPem<STACK_OF(X509_CRL), X509_CRL>(
      bio, pass, PEM_read_bio_X509_CRL,
      [](STACK_OF(X509_CRL)* s, X509_CRL* x) { sk_X509_CRL_push(s, x); },
      [] { return sk_X509_CRL_new_null(); }, [](STACK_OF(X509_CRL)* s) { sk_X509_CRL_free(s); },
      [](STACK_OF(X509_CRL)* s) { return sk_X509_CRL_num(s); });
}

STACK_OF(X509_CRL)* pem_read_crls_retry(BIO* bio, const char* pass) {
  STACK_OF(X509_CRL)* crls = pem_read_crls(bio, pass);
  return crls != nullptr ? crls : pem_read_crls(bio, nullptr);
}

int rootstore_sig_alg_ok(PCCERT_CONTEXT cert) {
  if (cert == nullptr || cert->pCertInfo == nullptr) return 0;
  const char* oid = cert->pCertInfo->SignatureAlgorithm.pszObjId;
  if (oid == nullptr) return 0;
  return std::strcmp(oid, "1.2.840.113549.1.1.12") == 0 ||
                 std::strcmp(oid, "1.2.840.113549.1.1.13") == 0
             ? 1
             : 0;
}

int rootstore_usage_ok(const crypt_api_table* api, PCCERT_CONTEXT cert) {
  const crypt32_part& c = api->crypt32;
  BYTE usage[2] = {};
  if (c.CertGetIntendedKeyUsage(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, cert->pCertInfo, usage, 2)) {
    if ((usage[0] & CERT_KEY_CERT_SIGN_KEY_USAGE) == 0) return 0;
  } else if (GetLastError() != 0) {
    return 0;
  }
  DWORD size = 0;
  if (!c.CertGetEnhancedKeyUsage(cert, 0, nullptr, &size) || size == 0) return 0;
  std::vector<std::uint8_t> buffer(size);
  auto* list = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  if (!c.CertGetEnhancedKeyUsage(cert, 0, list, &size)) return 0;
  if (list->cUsageIdentifier == 0) return GetLastError() == CRYPT_E_NOT_FOUND ? 1 : 0;
  for (DWORD i = 0; i < list->cUsageIdentifier; ++i) {
    if (std::strcmp(list->rgpszUsageIdentifier[i], kCodeSigningOid) == 0) return 1;
  }
  return 0;
}

int rootstore_name_ok(const crypt_api_table* api, PCCERT_CONTEXT cert) {
  const crypt32_part& c = api->crypt32;
  const DWORD size = c.CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
  if (size <= 1) return 0;
  std::string name(size, '\0');
  c.CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
  name.resize(std::strlen(name.c_str()));
  const std::string folded = platform::AsciiLowercase(name);
  for (const char* word : kRootNameWords) {
    if (folded.find(word) != std::string::npos) return 1;
  }
  return 0;
}

void rootstore_import_system_roots(X509_STORE* store) {
  const crypt_api_table* api = crypt_api_get();
  if (api == nullptr || store == nullptr) return;
  ImportStore(api, store, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG);
  ImportStore(api, store, CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG);
}

sigfile_result trust_store_create(X509_STORE** out) {
  if (out == nullptr) return SIGFILE_E_ARGUMENT;
  unique_store store(X509_STORE_new());
  if (!store) return SIGFILE_E_NO_MEMORY;
  unique_bio roots_bio(BIO_new_mem_buf(kBuiltinRootsPem, static_cast<int>(kBuiltinRootsPemSize)));
  if (!roots_bio) return SIGFILE_E_NO_MEMORY;
  std::unique_ptr<STACK_OF(X509), CertStackFree> roots(pem_read_certs_retry(roots_bio.get(), ""));
  if (!roots) return SIGFILE_E_ROOTS;
  for (int i = sk_X509_num(roots.get()) - 1; i >= 0; --i) {
    if (X509_STORE_add_cert(store.get(), sk_X509_value(roots.get(), i)) != 1) return SIGFILE_E_NO_MEMORY;
  }
  rootstore_import_system_roots(store.get());

  unique_bio crl_bio(BIO_new_mem_buf(kBuiltinCrlPem, static_cast<int>(kBuiltinCrlPemSize)));
  if (!crl_bio) return SIGFILE_E_NO_MEMORY;
  std::unique_ptr<STACK_OF(X509_CRL), CrlStackFree> crls(pem_read_crls_retry(crl_bio.get(), ""));
  if (!crls) return SIGFILE_E_CRL;
  for (int i = sk_X509_CRL_num(crls.get()) - 1; i >= 0; --i) {
    if (X509_STORE_add_crl(store.get(), sk_X509_CRL_value(crls.get(), i)) != 1) return SIGFILE_E_NO_MEMORY;
  }
  X509_STORE_set_flags(store.get(), kStoreFlags);
  X509_STORE_set_check_revocation(store.get(), revocation_check);
  X509_STORE_set_purpose(store.get(), kPurposeAny);
  *out = store.release();
  return SIGFILE_OK;
}

int revocation_get_crl(X509_STORE_CTX* ctx, X509_CRL** out, X509* /*cert*/) {
  if (ctx == nullptr || out == nullptr) return 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(X509_STORE_CTX_get0_store(ctx));
  for (int i = sk_X509_OBJECT_num(objects) - 1; i >= 0; --i) {
    X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
    if (X509_OBJECT_get_type(object) != X509_LU_CRL) continue;
    X509_CRL* copy = X509_CRL_dup(X509_OBJECT_get0_X509_CRL(object));
    if (copy == nullptr) return 0;
    *out = copy;
    return 1;
  }
  return 0;
}

int revocation_check_crl(X509_STORE_CTX* ctx, X509_CRL* crl) { return ctx != nullptr && crl != nullptr ? 1 : 0; }

int revocation_cert_crl(X509_STORE_CTX* ctx, X509_CRL* crl, X509* cert) {
  X509_REVOKED* entry = nullptr;
  if (X509_CRL_get0_by_serial(crl, &entry, X509_get0_serialNumber(cert)) == 0 || entry == nullptr) {
    return 1;
  }
  std::int64_t from = -1;
  sigfile_result rc = SIGFILE_E_TIME;
  const STACK_OF(X509_EXTENSION)* extensions = X509_REVOKED_get0_extensions(entry);
  const int at = extensions ? X509v3_get_ext_by_NID(extensions, NID_invalidity_date, -1) : -1;
  if (at >= 0) {
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(X509v3_get_ext(extensions, at));
    const unsigned char* p = ASN1_STRING_get0_data(value);
    ASN1_GENERALIZEDTIME* date = d2i_ASN1_GENERALIZEDTIME(nullptr, &p, ASN1_STRING_length(value));
    if (date != nullptr) rc = asn1_time_to_time64(date, &from);
    ASN1_GENERALIZEDTIME_free(date);
  } else {
    rc = asn1_time_to_time64(X509_REVOKED_get0_revocationDate(entry), &from);
  }
  if (rc != SIGFILE_OK) return 0;  // a date that cannot be read counts as revoked
  const X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  std::int64_t now = param ? static_cast<std::int64_t>(X509_VERIFY_PARAM_get_time(param)) : 0;
  if (now <= 0) now = static_cast<std::int64_t>(std::time(nullptr));
  if (now <= 0) return 0;
  return now < from ? 1 : 0;
}

int revocation_check(X509_STORE_CTX* ctx) {
  if (ctx == nullptr) return 0;
  const X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  if (param == nullptr) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNABLE_TO_GET_CRL);
    return 0;
  }
  const unsigned long flags = X509_VERIFY_PARAM_get_flags(param);
  if ((flags & X509_V_FLAG_CRL_CHECK) == 0) return 1;
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  if (chain == nullptr) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNABLE_TO_GET_CRL);
    return 0;
  }
  int count = 0;
  if (flags & X509_V_FLAG_CRL_CHECK_ALL) {
    count = sk_X509_num(chain);
  } else {
    count = X509_STORE_CTX_get0_parent_ctx(ctx) != nullptr ? 0 : 1;
  }
  for (int i = 0; i < count; ++i) {
    X509_STORE_CTX_set_error_depth(ctx, i);
    X509* cert = sk_X509_value(chain, i);
    if (cert == nullptr) {
      X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNABLE_TO_GET_CRL);
      return 0;
    }
    X509_CRL* raw = nullptr;
    if (!revocation_get_crl(ctx, &raw, cert)) {
      X509_STORE_CTX_set_error(ctx, X509_V_ERR_UNABLE_TO_GET_CRL);
      return 0;
    }
    std::unique_ptr<X509_CRL, CrlFree> crl(raw);
    if (!revocation_check_crl(ctx, crl.get())) {
      X509_STORE_CTX_set_error(ctx, X509_V_ERR_CRL_SIGNATURE_FAILURE);
      return 0;
    }
    if (!revocation_cert_crl(ctx, crl.get(), cert)) {
      X509_STORE_CTX_set_current_cert(ctx, cert);
      X509_STORE_CTX_set_error(ctx, X509_V_ERR_CERT_REVOKED);
      return 0;
    }
  }
  return 1;
}
