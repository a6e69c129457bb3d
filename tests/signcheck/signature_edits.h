// Reads the signature of a signed PE file, changes it the way an attacker would (one attribute, one
// byte of the signed content, one time-stamp value), and writes it back into a copy of the file.
#pragma once

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>

#include "pe_bytes.h"
#include "signcheck/pe_file.h"
#include "signcheck/signature.h"
#include "signcheck/spc_content.h"
#include "test_files.h"

namespace edits {

using Bytes = testfiles::Bytes;
using unique_pkcs7 = std::unique_ptr<PKCS7, Pkcs7Free>;

inline unique_pkcs7 ReadSignature(const std::filesystem::path& signed_pe) {
  PKCS7* signature = nullptr;
  EXPECT_EQ(pe_get_pkcs7(signed_pe.wstring().c_str(), &signature), SIGFILE_OK) << signed_pe;
  return unique_pkcs7(signature);
}

// The DER form of an OpenSSL object, through its i2d function.
template <typename T>
Bytes ToDer(const T* object, int (*to_der)(const T*, unsigned char**)) {
  unsigned char* der = nullptr;
  const int n = to_der(object, &der);
  Bytes bytes;
  if (n > 0) bytes.assign(der, der + n);
  OPENSSL_free(der);
  return bytes;
}

inline Bytes Der(PKCS7* signature) { return ToDer(signature, i2d_PKCS7); }

// A copy of signed_pe whose certificate table holds signature instead.
inline void WriteWithSignature(const std::filesystem::path& signed_pe, PKCS7* signature,
                               const std::filesystem::path& out) {
  Bytes pe = testing_support::ReadBytes(signed_pe);
  pebytes::ReplaceSignature(pe, Der(signature));
  testing_support::WriteFile(out, pe);
}

inline PKCS7_SIGNER_INFO* Signer(PKCS7* signature) { return pkcs7_first_signer(signature); }

// The signed content: the SpcIndirectDataContent's whole DER.
inline ASN1_STRING* Content(PKCS7* signature) {
  return signature->d.sign->contents->d.other->value.sequence;
}

inline int TimestampNid() { return OBJ_txt2nid(kRfc3161TimestampOid); }

// The first value of the first signer's unauthenticated attribute nid (a SEQUENCE's whole DER).
inline ASN1_STRING* UnsignedValue(PKCS7* signature, int nid) {
  const STACK_OF(X509_ATTRIBUTE)* attributes = Signer(signature)->unauth_attr;
  const int at = X509at_get_attr_by_NID(attributes, nid, -1);
  EXPECT_GE(at, 0) << "no unauthenticated attribute " << nid;
  if (at < 0) return nullptr;
  ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(X509at_get_attr(attributes, at), 0);
  EXPECT_TRUE(value != nullptr && value->type == V_ASN1_SEQUENCE);
  return value != nullptr && value->type == V_ASN1_SEQUENCE ? value->value.sequence : nullptr;
}

// Replaces the first occurrence of from (which must be there) by to, of the same length.
inline void Patch(ASN1_STRING* bytes, std::string_view from, std::string_view to) {
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(from.size(), to.size());
  unsigned char* data = bytes->data;
  unsigned char* end = data + bytes->length;
  auto* at = std::search(data, end, from.begin(), from.end(),
                         [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
  ASSERT_NE(at, end) << "pattern not found";
  std::copy(to.begin(), to.end(), at);
}

inline void RemoveUnsigned(PKCS7* signature, int nid) {
  PKCS7_SIGNER_INFO* signer = Signer(signature);
  for (int at = X509at_get_attr_by_NID(signer->unauth_attr, nid, -1); at >= 0;
       at = X509at_get_attr_by_NID(signer->unauth_attr, nid, -1)) {
    X509_ATTRIBUTE_free(X509at_delete_attr(signer->unauth_attr, at));
  }
}

// Adds an unauthenticated attribute nid with one SEQUENCE value der, or with no value at all
// when der is empty; first puts it before the others.
inline void AddUnsigned(PKCS7* signature, int nid, const Bytes& der, bool first = false) {
  PKCS7_SIGNER_INFO* signer = Signer(signature);
  X509_ATTRIBUTE* attribute = nullptr;
  if (der.empty()) {
    attribute = X509_ATTRIBUTE_create_by_NID(nullptr, nid, 0, nullptr, -1);
  } else {
    ASN1_STRING* value = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    ASN1_STRING_set(value, der.data(), static_cast<int>(der.size()));
    attribute = X509_ATTRIBUTE_create(nid, V_ASN1_SEQUENCE, value);
  }
  ASSERT_NE(attribute, nullptr);
  if (signer->unauth_attr == nullptr) signer->unauth_attr = sk_X509_ATTRIBUTE_new_null();
  ASSERT_GT(sk_X509_ATTRIBUTE_insert(signer->unauth_attr, attribute,
                                     first ? 0 : sk_X509_ATTRIBUTE_num(signer->unauth_attr)),
            0);
}

// Copies the unauthenticated attribute nid of one signature's signer onto another's.
inline void CopyUnsigned(PKCS7* from, PKCS7* to, int nid) {
  const STACK_OF(X509_ATTRIBUTE)* source = Signer(from)->unauth_attr;
  const int at = X509at_get_attr_by_NID(source, nid, -1);
  ASSERT_GE(at, 0) << "no unauthenticated attribute " << nid;
  ASSERT_NE(X509at_add1_attr(&Signer(to)->unauth_attr, X509at_get_attr(source, at)), nullptr);
}

// Sets the messageDigest attribute to the digest of the content as it now is.
inline void ResignContentDigest(PKCS7* signature) {
  PKCS7_SIGNER_INFO* signer = Signer(signature);
  const ASN1_STRING* content = Content(signature);
  const int header = der_header_length(content->data, content->length);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ASSERT_EQ(EVP_Digest(content->data + header, static_cast<std::size_t>(content->length - header), digest,
                       &length, EVP_get_digestbyobj(signer->digest_alg->algorithm), nullptr),
            1);
  ASN1_TYPE* attribute = PKCS7_get_signed_attribute(signer, NID_pkcs9_messageDigest);
  ASSERT_NE(attribute, nullptr);
  ASSERT_EQ(ASN1_OCTET_STRING_set(attribute->value.octet_string, digest, static_cast<int>(length)), 1);
}

}  // namespace edits
