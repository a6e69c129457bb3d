#include "signcheck/spc_content.h"

#include <openssl/objects.h>

#include <cstdlib>
#include <cstring>
#include <memory>

ASN1_SEQUENCE(AlgorithmIdentifier) = {
    ASN1_SIMPLE(AlgorithmIdentifier, algorithm, ASN1_OBJECT),
    ASN1_OPT(AlgorithmIdentifier, parameters, ASN1_ANY),
} ASN1_SEQUENCE_END(AlgorithmIdentifier)

ASN1_SEQUENCE(DigestInfo) = {
    ASN1_SIMPLE(DigestInfo, digestAlgorithm, AlgorithmIdentifier),
    ASN1_SIMPLE(DigestInfo, digest, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(DigestInfo)

ASN1_SEQUENCE(SpcAttributeTypeAndOptionalValue) = {
    ASN1_SIMPLE(SpcAttributeTypeAndOptionalValue, type, ASN1_OBJECT),
    ASN1_OPT(SpcAttributeTypeAndOptionalValue, value, ASN1_ANY),
} ASN1_SEQUENCE_END(SpcAttributeTypeAndOptionalValue)

ASN1_SEQUENCE(SpcIndirectDataContent) = {
    ASN1_SIMPLE(SpcIndirectDataContent, data, SpcAttributeTypeAndOptionalValue),
    ASN1_SIMPLE(SpcIndirectDataContent, messageDigest, DigestInfo),
} ASN1_SEQUENCE_END(SpcIndirectDataContent)

SpcIndirectDataContent* d2i_SpcIndirectDataContent(SpcIndirectDataContent** out,
                                                   const unsigned char** in, long length) {
  return reinterpret_cast<SpcIndirectDataContent*>(ASN1_item_d2i(
      reinterpret_cast<ASN1_VALUE**>(out), in, length, ASN1_ITEM_rptr(SpcIndirectDataContent)));
}

void SpcIndirectDataContent_free(SpcIndirectDataContent* content) {
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(content), ASN1_ITEM_rptr(SpcIndirectDataContent));
}

namespace {

struct ObjectFree {
  void operator()(ASN1_OBJECT* o) const { ASN1_OBJECT_free(o); }
};
struct ContentFree {
  void operator()(SpcIndirectDataContent* c) const { SpcIndirectDataContent_free(c); }
};

}  // namespace

const ASN1_STRING* spc_content_sequence(const PKCS7* signature) {
  if (signature == nullptr || OBJ_obj2nid(signature->type) != NID_pkcs7_signed ||
      signature->d.sign == nullptr || signature->d.sign->contents == nullptr) {
    return nullptr;
  }
  PKCS7* contents = signature->d.sign->contents;
  // Only content of a type OpenSSL does not know is kept as an ANY; the union holds something
  // else for plain data and the other PKCS #7 types, so the type decides before it is read.
  std::unique_ptr<ASN1_OBJECT, ObjectFree> spc_type(OBJ_txt2obj(kSpcIndirectDataOid, 1));
  if (!spc_type || contents->type == nullptr || OBJ_cmp(contents->type, spc_type.get()) != 0 ||
      !PKCS7_type_is_other(contents)) {
    return nullptr;
  }
  if (contents->d.other == nullptr || contents->d.other->type != V_ASN1_SEQUENCE) return nullptr;
  return contents->d.other->value.sequence;
}

sigfile_result spc_get_message_digest(PKCS7* signature, int* digest_id, std::uint8_t** bytes,
                                      int* length) {
  if (signature == nullptr || digest_id == nullptr || bytes == nullptr || length == nullptr) {
    return SIGFILE_E_ARGUMENT;
  }
  const ASN1_STRING* sequence = spc_content_sequence(signature);
  if (sequence == nullptr) return SIGFILE_E_NO_SIGNATURE;

  const unsigned char* p = sequence->data;
  std::unique_ptr<SpcIndirectDataContent, ContentFree> content(
      d2i_SpcIndirectDataContent(nullptr, &p, sequence->length));
  if (!content) return SIGFILE_E_SPC_CONTENT;
  const DigestInfo* info = content->messageDigest;
  if (info == nullptr || info->digest == nullptr || info->digestAlgorithm == nullptr) {
    return SIGFILE_E_SPC_CONTENT;
  }
  const int id = OBJ_obj2nid(info->digestAlgorithm->algorithm);
  if (id == NID_undef) return SIGFILE_E_DIGEST_ALG;
  const int n = ASN1_STRING_length(info->digest);
  auto* copy = static_cast<std::uint8_t*>(std::malloc(n > 0 ? static_cast<std::size_t>(n) : 1));
  if (copy == nullptr) return SIGFILE_E_NO_MEMORY;
  if (n > 0) std::memcpy(copy, ASN1_STRING_get0_data(info->digest), static_cast<std::size_t>(n));
  *digest_id = id;
  *bytes = copy;
  *length = n;
  return SIGFILE_OK;
}

int der_header_length(const std::uint8_t* bytes, long length) {
  if (bytes == nullptr || length < 3 || bytes[0] > 0x31) return 0;
  if (bytes[1] & 0x80) return (bytes[1] & 0x7F) + 2;
  return 2;
}
