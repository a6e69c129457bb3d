// Signing time from a time stamp. A stamp counts only when it verifies: the RFC 3161 token's
// signature by a time-stamping certificate that chains to the trust store at the stamped time,
// with a message imprint over this signer's signature value; the countersignature's signature over
// that value, by such a certificate, likewise.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "signcheck/digest.h"
#include "signcheck/file_helpers.h"
#include "signcheck/signature.h"

namespace {

struct TokenFree {
  void operator()(timestamp_token* t) const { timestamp_token_free(t); }
};
struct TstInfoFree {
  void operator()(TS_TST_INFO* t) const { TS_TST_INFO_free(t); }
};
struct CmsFree {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
struct SignerInfoFree {
  void operator()(PKCS7_SIGNER_INFO* s) const { PKCS7_SIGNER_INFO_free(s); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CertStackFree {
  void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};

// Digest of the signer's signature value with the named algorithm.
bool DigestOfSignatureValue(const PKCS7_SIGNER_INFO* signer, const ASN1_OBJECT* algorithm,
                            std::vector<unsigned char>* out) {
  const EVP_MD* md = EVP_get_digestbyobj(algorithm);
  if (md == nullptr || signer->enc_digest == nullptr) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(ASN1_STRING_get0_data(signer->enc_digest),
                 static_cast<std::size_t>(ASN1_STRING_length(signer->enc_digest)), digest, &length,
                 md, nullptr) != 1) {
    return false;
  }
  out->assign(digest, digest + length);
  return true;
}

bool SameBytes(const std::vector<unsigned char>& a, const ASN1_STRING* b) {
  return b != nullptr && static_cast<int>(a.size()) == ASN1_STRING_length(b) &&
         std::memcmp(a.data(), ASN1_STRING_get0_data(b), a.size()) == 0;
}

// A CMS structure of its own, read back from the DER form of a token's structure.
template <typename T>
CMS_ContentInfo* DerAsCms(const T* object, int (*to_der)(const T*, unsigned char**)) {
  unsigned char* der = nullptr;
  const int n = to_der(object, &der);
  const unsigned char* p = der;
  CMS_ContentInfo* cms = n > 0 ? d2i_CMS_ContentInfo(nullptr, &p, n) : nullptr;
  OPENSSL_free(der);
  return cms;
}

CMS_ContentInfo* TokenAsCms(const timestamp_token* token) {
  return token->kind == 2 ? DerAsCms(token->cms, i2d_CMS_ContentInfo)
                          : DerAsCms(token->pkcs7, i2d_PKCS7);
}

}  // namespace

void timestamp_token_free(timestamp_token* token) {
  if (token == nullptr) return;
  if (token->kind == 1) PKCS7_free(token->pkcs7);
  if (token->kind == 2) CMS_ContentInfo_free(token->cms);
  std::free(token);
}

namespace {

// Code signing, for which OpenSSL 3.0 has no purpose: every certificate of the chain below its
// trust anchor that lists extended key usages must list code signing (a CA may list any usage).
int CodeSigningChainError(X509_STORE_CTX* ctx) {
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
  for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
    X509* cert = sk_X509_value(chain, i);
    if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) == 0) continue;
    const std::uint32_t usages = X509_get_extended_key_usage(cert);
    if ((usages & XKU_CODE_SIGN) != 0 || (i > 0 && (usages & XKU_ANYEKU) != 0)) continue;
    return X509_V_ERR_INVALID_PURPOSE;
  }
  return X509_V_OK;
}

}  // namespace

int chain_check_at(X509_STORE* store, X509* cert, STACK_OF(X509)* untrusted, int purpose,
                   std::int64_t time, bool use_time) {
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  if (ctx == nullptr) return X509_V_ERR_OUT_OF_MEM;
  int error = X509_V_ERR_UNSPECIFIED;
  if (X509_STORE_CTX_init(ctx, store, cert, untrusted) == 1) {
    X509_STORE_CTX_set_default(ctx, "smime_sign");
    // The store's own purpose would win over a context default, so the purpose is set directly;
    // code signing has no OpenSSL purpose and is checked below.
    if (purpose != kCodeSigningPurpose) {
      X509_VERIFY_PARAM_set_purpose(X509_STORE_CTX_get0_param(ctx), purpose);
    }
    if (use_time) X509_STORE_CTX_set_time(ctx, 0, static_cast<time_t>(time));
    error = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    if (error == X509_V_OK && X509_STORE_CTX_get_error(ctx) != X509_V_OK) error = X509_V_ERR_UNSPECIFIED;
    if (error == X509_V_OK && purpose == kCodeSigningPurpose) error = CodeSigningChainError(ctx);
  }
  X509_STORE_CTX_free(ctx);
  ERR_clear_error();
  return error;
}

sigfile_result timestamp_get_token(PKCS7_SIGNER_INFO* signer, timestamp_token** out) {
  if (signer == nullptr || out == nullptr) return SIGFILE_E_ARGUMENT;
  const int nid = OBJ_txt2nid(kRfc3161TimestampOid);
  if (nid == NID_undef) return SIGFILE_E_NOT_READY;
  const STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
  for (int at = X509at_get_attr_by_NID(attributes, nid, -1); at >= 0;
       at = X509at_get_attr_by_NID(attributes, nid, at)) {
    X509_ATTRIBUTE* attribute = X509at_get_attr(attributes, at);
    // An empty time-stamp attribute ends the search: this signer has no usable token.
    if (attribute == nullptr || X509_ATTRIBUTE_count(attribute) <= 0) return SIGFILE_E_NO_TIMESTAMP;
    std::unique_ptr<timestamp_token, TokenFree> token;
    for (int i = 0; i < X509_ATTRIBUTE_count(attribute); ++i) {
      auto* value = static_cast<ASN1_STRING*>(X509_ATTRIBUTE_get0_data(attribute, i, V_ASN1_SEQUENCE, nullptr));
      if (value == nullptr) continue;
      const unsigned char* p = value->data;
      PKCS7* as_pkcs7 = d2i_PKCS7(nullptr, &p, value->length);
      CMS_ContentInfo* as_cms = nullptr;
      if (as_pkcs7 == nullptr) {
        p = value->data;
        as_cms = d2i_CMS_ContentInfo(nullptr, &p, value->length);
        if (as_cms == nullptr) continue;
      }
      // The last value that decodes is the token.
      auto* record = static_cast<timestamp_token*>(std::calloc(1, sizeof(timestamp_token)));
      if (record == nullptr) {
        PKCS7_free(as_pkcs7);
        CMS_ContentInfo_free(as_cms);
        return SIGFILE_E_NO_MEMORY;
      }
      record->kind = as_pkcs7 != nullptr ? 1 : 2;
      record->pkcs7 = as_pkcs7;
      record->cms = as_cms;
      token.reset(record);
    }
    ERR_clear_error();
    if (token) {
      *out = token.release();
      return SIGFILE_OK;
    }
  }
  return SIGFILE_E_NO_TIMESTAMP;
}

sigfile_result timestamp_verify_token(const timestamp_token* token, PKCS7_SIGNER_INFO* signer,
                                      X509_STORE* store, std::int64_t gen_time) {
  if (token == nullptr || signer == nullptr || store == nullptr) return SIGFILE_E_ARGUMENT;
  std::unique_ptr<CMS_ContentInfo, CmsFree> cms(TokenAsCms(token));
  if (!cms) return SIGFILE_E_NO_TIMESTAMP;
  // The token's signature over its TSTInfo; its chain is checked below with the right purpose.
  unique_bio content(BIO_new(BIO_s_mem()));
  if (!content) return SIGFILE_E_NO_MEMORY;
  if (CMS_verify(cms.get(), nullptr, store, nullptr, content.get(),
                 CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
    ERR_clear_error();
    return SIGFILE_E_NO_TIMESTAMP;
  }
  std::unique_ptr<STACK_OF(X509), CertStackFree> certs(CMS_get1_certs(cms.get()));
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  const int signer_count = signers ? sk_X509_num(signers) : 0;
  sigfile_result rc = signer_count > 0 ? SIGFILE_OK : SIGFILE_E_NO_TIMESTAMP;
  for (int i = 0; i < signer_count && rc == SIGFILE_OK; ++i) {
    if (chain_check_at(store, sk_X509_value(signers, i), certs.get(), X509_PURPOSE_TIMESTAMP_SIGN,
                       gen_time, true) != X509_V_OK) {
      rc = SIGFILE_E_NO_TIMESTAMP;
    }
  }
  sk_X509_free(signers);
  if (rc != SIGFILE_OK) return rc;

  // The stamp must be over this signer's signature value.
  const unsigned char* data = nullptr;
  const long length = BIO_get_mem_data(content.get(), &data);
  std::unique_ptr<TS_TST_INFO, TstInfoFree> info(d2i_TS_TST_INFO(nullptr, &data, length));
  if (!info) return SIGFILE_E_NO_TIMESTAMP;
  TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
  X509_ALGOR* algorithm = imprint ? TS_MSG_IMPRINT_get_algo(imprint) : nullptr;
  const ASN1_OBJECT* oid = nullptr;
  if (algorithm != nullptr) X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  std::vector<unsigned char> expected;
  if (oid == nullptr || !DigestOfSignatureValue(signer, oid, &expected) ||
      !SameBytes(expected, TS_MSG_IMPRINT_get_msg(imprint))) {
    return SIGFILE_E_NO_TIMESTAMP;
  }
  return SIGFILE_OK;
}

sigfile_result timestamp_get_time(PKCS7_SIGNER_INFO* signer, X509_STORE* store, std::int64_t* out) {
  if (signer == nullptr || out == nullptr || store == nullptr) return SIGFILE_E_ARGUMENT;
  timestamp_token* raw = nullptr;
  sigfile_result rc = timestamp_get_token(signer, &raw);
  if (rc != SIGFILE_OK) return rc;
  std::unique_ptr<timestamp_token, TokenFree> token(raw);

  std::unique_ptr<TS_TST_INFO, TstInfoFree> info;
  if (token->kind == 1) {
    info.reset(PKCS7_to_TS_TST_INFO(token->pkcs7));
  } else {
    ASN1_OCTET_STRING** content = CMS_get0_content(token->cms);
    if (content == nullptr || *content == nullptr) return SIGFILE_E_TIME;
    const unsigned char* p = ASN1_STRING_get0_data(*content);
    info.reset(d2i_TS_TST_INFO(nullptr, &p, ASN1_STRING_length(*content)));
  }
  ERR_clear_error();
  if (!info) return SIGFILE_E_TIME;
  std::int64_t seconds = 0;
  rc = asn1_time_to_time64(TS_TST_INFO_get_time(info.get()), &seconds);
  if (rc != SIGFILE_OK) return rc;
  if ((rc = timestamp_verify_token(token.get(), signer, store, seconds)) != SIGFILE_OK) return rc;
  *out = seconds;
  return SIGFILE_OK;
}

sigfile_result countersig_get_signer_info(PKCS7_SIGNER_INFO* signer, PKCS7_SIGNER_INFO** out) {
  if (signer == nullptr || out == nullptr) return SIGFILE_E_ARGUMENT;
  ASN1_TYPE* value = PKCS7_get_attribute(signer, NID_pkcs9_countersignature);
  if (value == nullptr) return SIGFILE_E_NO_TIMESTAMP;
  if (value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return SIGFILE_E_TIME;
  const unsigned char* p = value->value.sequence->data;
  PKCS7_SIGNER_INFO* decoded = d2i_PKCS7_SIGNER_INFO(nullptr, &p, value->value.sequence->length);
  if (decoded == nullptr) {
    ERR_clear_error();
    return SIGFILE_E_TIME;
  }
  *out = decoded;
  return SIGFILE_OK;
}

namespace {

// The countersignature's own signature over its authenticated attributes, whose messageDigest
// must be the digest of the signer's signature value, by a time-stamping certificate valid at
// the signing time.
bool CountersignatureVerifies(PKCS7_SIGNER_INFO* counter, PKCS7_SIGNER_INFO* signer,
                              STACK_OF(X509)* certs, X509_STORE* store, std::int64_t signing_time) {
  if (certs == nullptr || counter->issuer_and_serial == nullptr || counter->digest_alg == nullptr ||
      counter->auth_attr == nullptr || counter->enc_digest == nullptr) {
    return false;
  }
  X509* cert = X509_find_by_issuer_and_serial(certs, counter->issuer_and_serial->issuer,
                                              counter->issuer_and_serial->serial);
  if (cert == nullptr) return false;
  std::vector<unsigned char> expected;
  if (!DigestOfSignatureValue(signer, counter->digest_alg->algorithm, &expected)) return false;
  ASN1_TYPE* digest = PKCS7_get_signed_attribute(counter, NID_pkcs9_messageDigest);
  if (digest == nullptr || digest->type != V_ASN1_OCTET_STRING ||
      !SameBytes(expected, digest->value.octet_string)) {
    return false;
  }
  unsigned char* attributes = nullptr;
  const int length = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(counter->auth_attr), &attributes,
                                   ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
  if (length <= 0) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  const EVP_MD* algorithm = EVP_get_digestbyobj(counter->digest_alg->algorithm);
  const bool signed_ok =
      md && algorithm &&
      EVP_DigestVerifyInit(md.get(), nullptr, algorithm, nullptr, X509_get0_pubkey(cert)) == 1 &&
      EVP_DigestVerify(md.get(), ASN1_STRING_get0_data(counter->enc_digest),
                       static_cast<std::size_t>(ASN1_STRING_length(counter->enc_digest)), attributes,
                       static_cast<std::size_t>(length)) == 1;
  OPENSSL_free(attributes);
  ERR_clear_error();
  if (!signed_ok) return false;
  return chain_check_at(store, cert, certs, X509_PURPOSE_TIMESTAMP_SIGN, signing_time, true) == X509_V_OK;
}

}  // namespace

sigfile_result countersig_get_signing_time(std::int64_t* out, PKCS7_SIGNER_INFO* signer,
                                           STACK_OF(X509)* certs, X509_STORE* store) {
  if (out == nullptr || signer == nullptr || store == nullptr) return SIGFILE_E_ARGUMENT;
  PKCS7_SIGNER_INFO* raw = nullptr;
  sigfile_result rc = countersig_get_signer_info(signer, &raw);
  if (rc != SIGFILE_OK) return rc;
  std::unique_ptr<PKCS7_SIGNER_INFO, SignerInfoFree> counter(raw);
  ASN1_TYPE* time = PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime);
  if (time == nullptr || (time->type != V_ASN1_UTCTIME && time->type != V_ASN1_GENERALIZEDTIME)) {
    return SIGFILE_E_TIME;
  }
  std::int64_t seconds = 0;
  if ((rc = asn1_time_to_time64(time->value.utctime, &seconds)) != SIGFILE_OK) return rc;
  if (!CountersignatureVerifies(counter.get(), signer, certs, store, seconds)) return SIGFILE_E_NO_TIMESTAMP;
  *out = seconds;
  return SIGFILE_OK;
}

sigfile_result pkcs7_get_signing_time(PKCS7* signature, X509_STORE* store, std::int64_t* out) {
  if (signature == nullptr || out == nullptr || store == nullptr || !PKCS7_type_is_signed(signature) ||
      signature->d.sign == nullptr) {
    return SIGFILE_E_ARGUMENT;
  }
  PKCS7_SIGNER_INFO* signer = pkcs7_first_signer(signature);
  if (signer == nullptr) return SIGFILE_E_VERIFY;
  const sigfile_result rc = timestamp_get_time(signer, store, out);
  if (rc != SIGFILE_E_NO_TIMESTAMP) return rc;
  return countersig_get_signing_time(out, signer, signature->d.sign->cert, store);
}
