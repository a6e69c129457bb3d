// Per-signature facts: the signer's name, the nested signatures, the signing time from a verified
// time stamp, and the verification of the signature against the trust store.
#pragma once

#include <openssl/cms.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>

#include "signcheck/result_codes.h"

inline constexpr const char* kNestedSignatureOid = "1.3.6.1.4.1.311.2.4.1";
inline constexpr const char* kRfc3161TimestampOid = "1.3.6.1.4.1.311.3.3.1";
inline constexpr const char* kMakerSignerName = "Tervik, Inc.";

// The signature's first signer, or null when it has none.
PKCS7_SIGNER_INFO* pkcs7_first_signer(PKCS7* signature);
sigfile_result pkcs7_get_signer_name(PKCS7* signature, char** out);
sigfile_result x509_name_get_text_alloc(X509_NAME* name, char** out);
sigfile_result pkcs7_check_signer_name(PKCS7* signature, const char* expected);
sigfile_result pkcs7_get_nested_signatures(PKCS7* signature, STACK_OF(PKCS7)** out);

// An RFC 3161 token as found: kind 1 PKCS #7, kind 2 CMS.
struct timestamp_token {
  int kind;
  PKCS7* pkcs7;
  CMS_ContentInfo* cms;
};
void timestamp_token_free(timestamp_token* token);

// The signing time of the signature's first signer: a verified RFC 3161 token's genTime, else a
// verified countersignature's signingTime. A stamp that does not verify against store (a
// time-stamping certificate chaining to it at the stamped time, over this signer's signature
// value) is no usable stamp.
sigfile_result pkcs7_get_signing_time(PKCS7* signature, X509_STORE* store, std::int64_t* out);
sigfile_result timestamp_get_token(PKCS7_SIGNER_INFO* signer, timestamp_token** out);
sigfile_result timestamp_get_time(PKCS7_SIGNER_INFO* signer, X509_STORE* store, std::int64_t* out);
sigfile_result timestamp_verify_token(const timestamp_token* token, PKCS7_SIGNER_INFO* signer,
                                      X509_STORE* store, std::int64_t gen_time);
sigfile_result countersig_get_signer_info(PKCS7_SIGNER_INFO* signer, PKCS7_SIGNER_INFO** out);
sigfile_result countersig_get_signing_time(std::int64_t* out, PKCS7_SIGNER_INFO* signer,
                                           STACK_OF(X509)* certs, X509_STORE* store);

sigfile_result pkcs7_verify_content(PKCS7* signature, X509_STORE* store);
// The result code for an X509 verification error of a failed chain check.
sigfile_result verify_error_to_result(int x509_error);
// The purpose of a content signer's chain: code signing (see chain_check_at).
inline constexpr int kCodeSigningPurpose = 0;
// Builds and checks cert's chain against store at time with purpose; the X509 error, 0 when good.
// For kCodeSigningPurpose, every certificate below the trust anchor that lists extended key usages
// must list code signing (X509_V_ERR_INVALID_PURPOSE otherwise).
int chain_check_at(X509_STORE* store, X509* cert, STACK_OF(X509)* untrusted, int purpose,
                   std::int64_t time, bool use_time);

struct Pkcs7Free {
  void operator()(PKCS7* p) const { PKCS7_free(p); }
};
