// The trust store of one verification: the built-in roots, the filtered roots of the system's
// "ROOT" stores, the built-in revocation list, and the checker's own revocation rule.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "signcheck/crypt_api.h"
#include "signcheck/result_codes.h"

sigfile_result trust_store_create(X509_STORE** out);

STACK_OF(X509)* pem_read_certs(BIO* bio, const char* pass);
STACK_OF(X509)* pem_read_certs_retry(BIO* bio, const char* pass);
STACK_OF(X509_CRL)* pem_read_crls(BIO* bio, const char* pass);
STACK_OF(X509_CRL)* pem_read_crls_retry(BIO* bio, const char* pass);

void rootstore_import_system_roots(X509_STORE* store);
int rootstore_sig_alg_ok(PCCERT_CONTEXT cert);
int rootstore_usage_ok(const crypt_api_table* api, PCCERT_CONTEXT cert);
int rootstore_name_ok(const crypt_api_table* api, PCCERT_CONTEXT cert);

int revocation_check(X509_STORE_CTX* ctx);
int revocation_get_crl(X509_STORE_CTX* ctx, X509_CRL** out, X509* cert);
int revocation_check_crl(X509_STORE_CTX* ctx, X509_CRL* crl);
int revocation_cert_crl(X509_STORE_CTX* ctx, X509_CRL* crl, X509* cert);

struct X509StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using unique_store = std::unique_ptr<X509_STORE, X509StoreFree>;
