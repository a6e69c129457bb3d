// The Authenticode content (SpcIndirectDataContent) under the checker's own ASN.1 templates, and
// the signed digest it carries.
#pragma once

#include <openssl/asn1t.h>
#include <openssl/pkcs7.h>

#include <cstdint>

#include "signcheck/result_codes.h"

struct AlgorithmIdentifier {
  ASN1_OBJECT* algorithm;
  ASN1_TYPE* parameters;
};

struct DigestInfo {
  AlgorithmIdentifier* digestAlgorithm;
  ASN1_OCTET_STRING* digest;
};

struct SpcAttributeTypeAndOptionalValue {
  ASN1_OBJECT* type;
  ASN1_TYPE* value;
};

struct SpcIndirectDataContent {
  SpcAttributeTypeAndOptionalValue* data;
  DigestInfo* messageDigest;
};

DECLARE_ASN1_ITEM(AlgorithmIdentifier)
DECLARE_ASN1_ITEM(DigestInfo)
DECLARE_ASN1_ITEM(SpcAttributeTypeAndOptionalValue)
DECLARE_ASN1_ITEM(SpcIndirectDataContent)

SpcIndirectDataContent* d2i_SpcIndirectDataContent(SpcIndirectDataContent** out,
                                                   const unsigned char** in, long length);
void SpcIndirectDataContent_free(SpcIndirectDataContent* content);

inline constexpr const char* kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";

// The digest algorithm and the digest bytes that the signature signs; bytes via malloc.
sigfile_result spc_get_message_digest(PKCS7* signature, int* digest_id, std::uint8_t** bytes,
                                      int* length);
// The signature's content: the SpcIndirectDataContent's whole DER (tag and length included), or
// null when the signature carries none.
const ASN1_STRING* spc_content_sequence(const PKCS7* signature);
// Length of a DER tag and length field, or 0.
int der_header_length(const std::uint8_t* bytes, long length);
