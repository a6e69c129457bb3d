#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "signcheck/digest.h"
#include "signcheck/signature.h"
#include "signcheck/spc_content.h"

sigfile_result verify_error_to_result(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
    case X509_V_ERR_DANE_NO_MATCH:
    case X509_V_ERR_INVALID_PURPOSE:  // trusted, but not for code signing
      return SIGFILE_E_UNTRUSTED;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
      return SIGFILE_E_CRL;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return SIGFILE_E_CERT_TIME;
    case X509_V_ERR_CERT_REVOKED:
      return SIGFILE_E_REVOKED;
    default:
      return SIGFILE_E_VERIFY;
  }
}

sigfile_result pkcs7_verify_content(PKCS7* signature, X509_STORE* store) {
  if (signature == nullptr || store == nullptr) return SIGFILE_E_ARGUMENT;
  if (!PKCS7_type_is_signed(signature) || signature->d.sign == nullptr) return SIGFILE_E_VERIFY;
  const ASN1_STRING* content = spc_content_sequence(signature);
  if (content == nullptr) return SIGFILE_E_VERIFY;
  const int header = der_header_length(content->data, content->length);
  if (header <= 0 || header > content->length) return SIGFILE_E_VERIFY;
  unique_bio data(BIO_new_mem_buf(content->data + header, content->length - header));
  if (!data) return SIGFILE_E_NO_MEMORY;

  // The chain check that PKCS7_verify runs, done here first with a context of our own so that its
  // verification error can be reported.
  STACK_OF(X509)* signers = PKCS7_get0_signers(signature, nullptr, 0);
  if (signers == nullptr) {
    ERR_clear_error();
    return SIGFILE_E_VERIFY;
  }
  int chain_error = X509_V_OK;
  for (int i = 0; i < sk_X509_num(signers) && chain_error == X509_V_OK; ++i) {
    chain_error = chain_check_at(store, sk_X509_value(signers, i), signature->d.sign->cert,
                                 kCodeSigningPurpose, 0, false);
  }
  sk_X509_free(signers);
  if (chain_error != X509_V_OK) return verify_error_to_result(chain_error);

  const int ok = PKCS7_verify(signature, nullptr, store, data.get(), nullptr, 0);
  ERR_clear_error();
  return ok == 1 ? SIGFILE_OK : SIGFILE_E_VERIFY;
}
