#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "signcheck/digest.h"
#include "signcheck/signature.h"

PKCS7_SIGNER_INFO* pkcs7_first_signer(PKCS7* signature) {
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(signature);
  if (infos == nullptr || sk_PKCS7_SIGNER_INFO_num(infos) <= 0) return nullptr;
  return sk_PKCS7_SIGNER_INFO_value(infos, 0);
}

sigfile_result x509_name_get_text_alloc(X509_NAME* name, char** out) {
  if (name == nullptr || out == nullptr) return SIGFILE_E_ARGUMENT;
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName}) {
    const int length = X509_NAME_get_text_by_NID(name, nid, nullptr, 0);
    if (length <= 0) continue;
    auto* text = static_cast<char*>(std::calloc(static_cast<std::size_t>(length) + 1, 1));
    if (text == nullptr) return SIGFILE_E_NO_MEMORY;
    // A zero byte inside would let the name pass as the text before it.
    if (X509_NAME_get_text_by_NID(name, nid, text, length + 1) <= 0 ||
        std::strlen(text) != static_cast<std::size_t>(length)) {
      std::free(text);
      return SIGFILE_E_SUBJECT;
    }
    *out = text;
    return SIGFILE_OK;
  }
  return SIGFILE_E_SUBJECT;
}

sigfile_result pkcs7_get_signer_name(PKCS7* signature, char** out) {
  if (signature == nullptr || out == nullptr) return SIGFILE_E_ARGUMENT;
  if (!PKCS7_type_is_signed(signature)) return SIGFILE_E_VERIFY;
  PKCS7_SIGNER_INFO* signer = pkcs7_first_signer(signature);
  if (signer == nullptr) return SIGFILE_E_VERIFY;
  X509* cert = PKCS7_cert_from_signer_info(signature, signer);
  if (cert == nullptr) return SIGFILE_E_UNTRUSTED;
  X509_NAME* subject = X509_get_subject_name(cert);
  if (subject == nullptr) return SIGFILE_E_SUBJECT;
  return x509_name_get_text_alloc(subject, out);
}

sigfile_result pkcs7_check_signer_name(PKCS7* signature, const char* expected) {
  if (signature == nullptr || expected == nullptr || expected[0] == '\0') return SIGFILE_E_ARGUMENT;
  char* raw = nullptr;
  const sigfile_result rc = pkcs7_get_signer_name(signature, &raw);
  if (rc != SIGFILE_OK) return rc;
  unique_text name(raw);
  return std::strcmp(name.get(), expected) == 0 ? SIGFILE_OK : SIGFILE_E_SIGNER_NAME;
}

sigfile_result pkcs7_get_nested_signatures(PKCS7* signature, STACK_OF(PKCS7)** out) {
  if (signature == nullptr || out == nullptr) return SIGFILE_E_ARGUMENT;
  if (!PKCS7_type_is_signed(signature)) return SIGFILE_E_VERIFY;
  PKCS7_SIGNER_INFO* signer = pkcs7_first_signer(signature);
  if (signer == nullptr) return SIGFILE_E_VERIFY;
  const int nid = OBJ_txt2nid(kNestedSignatureOid);
  if (nid == NID_undef) return SIGFILE_E_NOT_READY;
  const STACK_OF(X509_ATTRIBUTE)* attributes = signer->unauth_attr;
  int at = X509at_get_attr_by_NID(attributes, nid, -1);
  if (at < 0) return SIGFILE_E_NOT_SIGNED;

  auto free_stack = [](STACK_OF(PKCS7)* s) { sk_PKCS7_pop_free(s, PKCS7_free); };
  std::unique_ptr<STACK_OF(PKCS7), decltype(free_stack)> nested(sk_PKCS7_new_null(), free_stack);
  if (!nested) return SIGFILE_E_NO_MEMORY;
  // Every nested-signature attribute contributes its signatures, in order.
  for (; at >= 0; at = X509at_get_attr_by_NID(attributes, nid, at)) {
    X509_ATTRIBUTE* attribute = X509at_get_attr(attributes, at);
    if (attribute == nullptr || X509_ATTRIBUTE_count(attribute) <= 0) return SIGFILE_E_NO_SIGNATURE;
    for (int i = 0; i < X509_ATTRIBUTE_count(attribute); ++i) {
      ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, i);
      if (value == nullptr || value->type != V_ASN1_SEQUENCE) continue;
      const unsigned char* p = value->value.sequence->data;
      PKCS7* decoded = d2i_PKCS7(nullptr, &p, value->value.sequence->length);
      if (decoded == nullptr) continue;
      if (sk_PKCS7_push(nested.get(), decoded) <= 0) {
        PKCS7_free(decoded);
        return SIGFILE_E_NO_MEMORY;
      }
    }
  }
  if (sk_PKCS7_num(nested.get()) == 0) return SIGFILE_E_NOT_SIGNED;
  *out = nested.release();
  return SIGFILE_OK;
}
