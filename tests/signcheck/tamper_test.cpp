// Signatures and time stamps changed after signing. Each edit breaks exactly one check (the
// signature over the signed attributes, the messageDigest, the content type, the digest
// algorithm, the token's signature, its message imprint, the countersignature's signature), and
// the checker must refuse the file there, or, for a stamp, go on as if that stamp were missing.
#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/ts.h>

#include "signature_edits.h"
#include "signcheck/sigfile.h"
#include "signcheck/trust_store.h"
#include "signing.h"

namespace {

namespace fs = std::filesystem;
using edits::Bytes;
using edits::unique_pkcs7;

// Stamp times: the token's 2020-09-13 12:26:40, the countersignature's 2020-01-01 00:00:00.
constexpr long long kTokenTime = 1600000000;
constexpr long long kCountersignatureTime = 1577836800;
constexpr const char* kCountersignatureText = "2020-01-01 00:00:00";

// How the file to be changed was stamped.
enum class Stamp { kToken, kCountersignature, kBoth };

class Tampering : public signing::CheckerTest {
 protected:
  // Signs the sample as "codesign" into name: with a countersignature from the loopback server
  // when countersign is set, else with the signing tool's own token.
  fs::path SignSample(const std::string& name, signing::Options options, bool countersign) {
    const fs::path out = dir_ / name;
    if (countersign) {
      signing::CountersignServer server(kCountersignatureText);
      EXPECT_TRUE(server.Ready());
      options.insert(options.end(), {"--countersign", server.Url()});
      EXPECT_EQ(signing::Sign("codesign", signing::SamplePe(), out, options), "");
    } else {
      EXPECT_EQ(signing::Sign("codesign", signing::SamplePe(), out, options), "");
    }
    return out;
  }

  // The sample's signature, stamped as asked; *file is the signed file. With kBoth, the token and
  // the countersignature both stamp the same signature value, and the signature holds both only
  // in memory until it is written back.
  unique_pkcs7 Signed(Stamp stamp, fs::path* file) {
    if (stamp == Stamp::kToken) {
      *file = SignSample("signed.exe", {}, false);
      return edits::ReadSignature(*file);
    }
    const fs::path countersigned = SignSample("countersigned.exe", {}, true);
    if (stamp == Stamp::kCountersignature) {
      *file = countersigned;
      return edits::ReadSignature(*file);
    }
    *file = dir_ / "signed.exe";
    EXPECT_EQ(signing::AddStamp(countersigned, *file, kTokenTime), "");
    unique_pkcs7 both = edits::ReadSignature(*file);
    const unique_pkcs7 counter = edits::ReadSignature(countersigned);
    if (both && counter) edits::CopyUnsigned(counter.get(), both.get(), NID_pkcs9_countersignature);
    return both;
  }

  // Another signature of the sample (another digest, so another signature value), with a
  // countersignature when stamp asks for one alone, else with a token.
  unique_pkcs7 Donor(Stamp stamp) {
    return edits::ReadSignature(
        SignSample("donor.exe", {"--hash", "sha384"}, stamp == Stamp::kCountersignature));
  }

  fs::path Written(const fs::path& signed_file, PKCS7* signature) {
    const fs::path out = dir_ / "changed.exe";
    edits::WriteWithSignature(signed_file, signature, out);
    return out;
  }
};

// ---- a time-stamp token made here ---------------------------------------------------------------

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

void FreeCerts(STACK_OF(X509)* certs) { sk_X509_pop_free(certs, X509_free); }

template <typename T>
T* ReadPem(const fs::path& file, T* (*read)(BIO*, T**, pem_password_cb*, void*)) {
  const Owned<BIO, BIO_free_all> bio(BIO_new_file(file.c_str(), "r"));
  return bio ? read(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

// A TSTInfo with genTime unix_time over the SHA-256 of the signer's signature value, as a time-
// stamping authority would make for this signature.
Bytes TstInfo(PKCS7* signature, long long unix_time) {
  const ASN1_OCTET_STRING* value = edits::Signer(signature)->enc_digest;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(value->data, static_cast<std::size_t>(value->length), digest, &length, EVP_sha256(), nullptr);
  const Owned<X509_ALGOR, X509_ALGOR_free> algorithm(X509_ALGOR_new());
  X509_ALGOR_set_md(algorithm.get(), EVP_sha256());
  const Owned<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free> imprint(TS_MSG_IMPRINT_new());
  const Owned<ASN1_OBJECT, ASN1_OBJECT_free> policy(OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1));
  const Owned<ASN1_INTEGER, ASN1_INTEGER_free> serial(ASN1_INTEGER_new());
  const Owned<ASN1_GENERALIZEDTIME, ASN1_GENERALIZEDTIME_free> time(
      ASN1_GENERALIZEDTIME_set(nullptr, static_cast<time_t>(unix_time)));
  const Owned<TS_TST_INFO, TS_TST_INFO_free> info(TS_TST_INFO_new());
  const bool made = TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) == 1 &&
                    TS_MSG_IMPRINT_set_msg(imprint.get(), digest, static_cast<int>(length)) == 1 &&
                    ASN1_INTEGER_set(serial.get(), 42) == 1 && TS_TST_INFO_set_version(info.get(), 1) == 1 &&
                    TS_TST_INFO_set_policy_id(info.get(), policy.get()) == 1 &&
                    TS_TST_INFO_set_msg_imprint(info.get(), imprint.get()) == 1 &&
                    TS_TST_INFO_set_serial(info.get(), serial.get()) == 1 &&
                    TS_TST_INFO_set_time(info.get(), time.get()) == 1;
  EXPECT_TRUE(made) << "cannot make the TSTInfo";
  return made ? edits::ToDer(info.get(), i2d_TS_TST_INFO) : Bytes{};
}

// tst_info as an RFC 3161 token (CMS signed data of content type TSTInfo) signed by the test
// PKI's certificate cert_name, with the test root beside it. OpenSSL's and the signing tool's
// time-stamping authorities refuse a certificate without the time-stamping usage, so tokens are
// signed here.
Bytes SignedToken(const Bytes& tst_info, const std::string& cert_name) {
  const Owned<X509, X509_free> cert(ReadPem(signing::PkiDir() / (cert_name + ".pem"), PEM_read_bio_X509));
  const Owned<EVP_PKEY, EVP_PKEY_free> key(
      ReadPem(signing::PkiDir() / (cert_name + ".key"), PEM_read_bio_PrivateKey));
  const Owned<STACK_OF(X509), FreeCerts> chain(sk_X509_new_null());
  X509* root = ReadPem(signing::PkiDir() / "root.pem", PEM_read_bio_X509);
  if (!cert || !key || !chain || root == nullptr || sk_X509_push(chain.get(), root) <= 0) {
    ADD_FAILURE() << "cannot read " << cert_name << " or the root";
    X509_free(root);
    return {};
  }
  const Owned<BIO, BIO_free_all> content(BIO_new_mem_buf(tst_info.data(), static_cast<int>(tst_info.size())));
  constexpr unsigned int kFlags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
  const Owned<CMS_ContentInfo, CMS_ContentInfo_free> token(
      CMS_sign(cert.get(), key.get(), chain.get(), nullptr, kFlags));
  const bool made = token && content &&
                    CMS_set1_eContentType(token.get(), OBJ_nid2obj(NID_id_smime_ct_TSTInfo)) == 1 &&
                    CMS_final(token.get(), content.get(), nullptr, kFlags) == 1;
  EXPECT_TRUE(made) << "cannot sign the token with " << cert_name;
  return made ? edits::ToDer(token.get(), i2d_CMS_ContentInfo) : Bytes{};
}

void ReplaceToken(PKCS7* signature, const Bytes& token) {
  edits::RemoveUnsigned(signature, edits::TimestampNid());
  edits::AddUnsigned(signature, edits::TimestampNid(), token);
}

// ---- the edits ---------------------------------------------------------------------------------

void NoEdit(PKCS7*, PKCS7*) {}

void ChangeMessageDigestAttribute(PKCS7* signature, PKCS7*) {
  ASN1_TYPE* digest = PKCS7_get_signed_attribute(edits::Signer(signature), NID_pkcs9_messageDigest);
  ASSERT_NE(digest, nullptr);
  digest->value.octet_string->data[0] ^= 0x01;
}

// The SpcPeImageData type in the content (1.3.6.1.4.1.311.2.1.15 becomes .30): not examined by
// the checker, and the file digest in the content stays right.
void ChangeSignedContent(PKCS7* signature, PKCS7*) {
  edits::Patch(edits::Content(signature), "\x06\x0a\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x0f",
               "\x06\x0a\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x1e");
}

// The same, with the messageDigest attribute made to match: only the signature value is wrong.
void ChangeSignedContentAndItsDigest(PKCS7* signature, PKCS7* donor) {
  ChangeSignedContent(signature, donor);
  edits::ResignContentDigest(signature);
}

void ChangeContentType(PKCS7* signature, PKCS7*) {
  PKCS7* contents = signature->d.sign->contents;
  ASN1_OBJECT_free(contents->type);
  contents->type = OBJ_txt2obj("1.3.6.1.4.1.311.2.1.99", 1);
}

// SHA-256 (2.16.840.1.101.3.4.2.1) in the content's DigestInfo becomes 2.16.840.1.101.3.4.2.99.
void UnknownDigestAlgorithm(PKCS7* signature, PKCS7*) {
  edits::Patch(edits::Content(signature), "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01",
               "\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x63");
}

// The token's genTime 2020-09-13 becomes 2019-09-13, a time at which the chain is just as good.
void ChangeTokenGenTime(PKCS7* signature, PKCS7*) {
  edits::Patch(edits::UnsignedValue(signature, edits::TimestampNid()), "\x18\x0f" "2020", "\x18\x0f" "2019");
}

void TokenOfAnotherSignature(PKCS7* signature, PKCS7* donor) {
  edits::RemoveUnsigned(signature, edits::TimestampNid());
  edits::CopyUnsigned(donor, signature, edits::TimestampNid());
}

// A PKCS #7 signature that carries no TSTInfo (the donor's own) in place of the token.
void TokenWithoutTstInfo(PKCS7* signature, PKCS7* donor) {
  edits::RemoveUnsigned(signature, edits::TimestampNid());
  edits::AddUnsigned(signature, edits::TimestampNid(), edits::Der(donor));
}

// A token made here by the time-stamping certificate: as good as the signing tool's own.
void HandMadeToken(PKCS7* signature, PKCS7*) { ReplaceToken(signature, SignedToken(TstInfo(signature, kTokenTime), "tsa")); }

// The same token signed by the code-signing certificate, which lacks the time-stamping usage.
void TokenByCodeSigningCertificate(PKCS7* signature, PKCS7*) {
  ReplaceToken(signature, SignedToken(TstInfo(signature, kTokenTime), "codesign"));
}

// SEQUENCE { INTEGER 5 }: neither PKCS #7 nor CMS.
void TokenOfNeitherKind(PKCS7* signature, PKCS7*) {
  edits::AddUnsigned(signature, edits::TimestampNid(), Bytes{0x30, 0x03, 0x02, 0x01, 0x05});
}

void EmptyTimestampAttributeFirst(PKCS7* signature, PKCS7*) {
  edits::AddUnsigned(signature, edits::TimestampNid(), Bytes{}, /*first=*/true);
}

// A countersignature by the same time-stamping certificate, over another signature value.
void CountersignatureOfAnotherSignature(PKCS7* signature, PKCS7* donor) {
  edits::RemoveUnsigned(signature, NID_pkcs9_countersignature);
  edits::CopyUnsigned(donor, signature, NID_pkcs9_countersignature);
}

// The countersignature's signingTime 2020-01-01 becomes 2019-01-01.
void ChangeCountersignatureTime(PKCS7* signature, PKCS7*) {
  edits::Patch(edits::UnsignedValue(signature, NID_pkcs9_countersignature), "\x17\x0d" "2001",
               "\x17\x0d" "1901");
}

// ---- the driver on changed files ---------------------------------------------------------------

enum class Peer { kAccepts, kRejects, kNotAsked };

struct TamperCase {
  const char* label;
  Stamp stamp;
  void (*edit)(PKCS7* signature, PKCS7* donor);
  sigfile_result expected;
  Peer peer;  // osslsigncode's own verdict where it is pinned (it is asked in every case)
};

void PrintTo(const TamperCase& c, std::ostream* os) { *os << c.label; }

class TamperedFile : public Tampering, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(TamperedFile, VerifiesTo) {
  fs::path signed_file;
  const unique_pkcs7 signature = Signed(GetParam().stamp, &signed_file);
  const unique_pkcs7 donor = Donor(GetParam().stamp);
  ASSERT_TRUE(signature && donor);
  GetParam().edit(signature.get(), donor.get());
  const fs::path changed = Written(signed_file, signature.get());
  const sigfile_result result = sigfile_verify(changed.wstring().c_str());
  EXPECT_EQ(result, GetParam().expected) << std::hex << result;
  // What osslsigncode rejects is rejected here too; it takes stamps more lightly than this checker.
  const bool peerAccepts = signing::PeerAccepts(changed);
  if (!peerAccepts) {
    EXPECT_NE(result, SIGFILE_OK) << "osslsigncode rejects it";
  }
  if (GetParam().peer != Peer::kNotAsked) {
    EXPECT_EQ(peerAccepts, GetParam().peer == Peer::kAccepts);
  }
}

const TamperCase kTamperCases[] = {
    // Rewriting an untouched signature changes nothing: the edits below are all that differs.
    {"untouched_token", Stamp::kToken, NoEdit, SIGFILE_OK, Peer::kAccepts},
    {"untouched_countersignature", Stamp::kCountersignature, NoEdit, SIGFILE_OK, Peer::kAccepts},
    {"untouched_both_stamps", Stamp::kBoth, NoEdit, SIGFILE_OK, Peer::kAccepts},
    {"message_digest_attribute_changed", Stamp::kToken, ChangeMessageDigestAttribute, SIGFILE_E_VERIFY,
     Peer::kRejects},
    {"signed_content_changed", Stamp::kToken, ChangeSignedContent, SIGFILE_E_VERIFY, Peer::kRejects},
    {"signed_content_and_its_digest_changed", Stamp::kToken, ChangeSignedContentAndItsDigest,
     SIGFILE_E_VERIFY, Peer::kRejects},
    {"content_type_not_spc_indirect_data", Stamp::kToken, ChangeContentType, SIGFILE_E_NO_SIGNATURE,
     Peer::kRejects},
    {"unknown_digest_algorithm", Stamp::kToken, UnknownDigestAlgorithm, SIGFILE_E_DIGEST_ALG,
     Peer::kRejects},
    {"token_gen_time_changed", Stamp::kToken, ChangeTokenGenTime, SIGFILE_E_NO_TIMESTAMP, Peer::kNotAsked},
    {"token_gen_time_changed_beside_countersignature", Stamp::kBoth, ChangeTokenGenTime, SIGFILE_OK,
     Peer::kNotAsked},
    {"hand_made_token", Stamp::kToken, HandMadeToken, SIGFILE_OK, Peer::kNotAsked},
    {"token_by_certificate_without_timestamping_usage", Stamp::kToken, TokenByCodeSigningCertificate,
     SIGFILE_E_NO_TIMESTAMP, Peer::kNotAsked},
    {"token_of_another_signature", Stamp::kToken, TokenOfAnotherSignature, SIGFILE_E_NO_TIMESTAMP,
     Peer::kNotAsked},
    {"token_without_tst_info_does_not_fall_back", Stamp::kBoth, TokenWithoutTstInfo, SIGFILE_E_TIME,
     Peer::kNotAsked},
    {"token_of_neither_kind_falls_back", Stamp::kCountersignature, TokenOfNeitherKind, SIGFILE_OK,
     Peer::kNotAsked},
    {"empty_timestamp_attribute_first", Stamp::kToken, EmptyTimestampAttributeFirst,
     SIGFILE_E_NO_TIMESTAMP, Peer::kNotAsked},
    {"countersignature_of_another_signature", Stamp::kCountersignature, CountersignatureOfAnotherSignature,
     SIGFILE_E_NO_TIMESTAMP, Peer::kNotAsked},
    {"countersignature_time_changed", Stamp::kCountersignature, ChangeCountersignatureTime,
     SIGFILE_E_NO_TIMESTAMP, Peer::kNotAsked},
};

INSTANTIATE_TEST_SUITE_P(Cases, TamperedFile, ::testing::ValuesIn(kTamperCases),
                         [](const auto& p) { return std::string(p.param.label); });

// ---- which stamp gives the signing time --------------------------------------------------------

class StampChoice : public Tampering {
 protected:
  void SetUp() override { ASSERT_EQ(trust_store_create(&store_), SIGFILE_OK); }
  void TearDown() override {
    X509_STORE_free(store_);
    Tampering::TearDown();
  }
  X509_STORE* store_ = nullptr;
};

TEST_F(StampChoice, AVerifiedTokenWinsAndABrokenOneLeavesTheCountersignature) {
  fs::path file;
  const unique_pkcs7 signature = Signed(Stamp::kBoth, &file);
  ASSERT_TRUE(signature);
  std::int64_t time = 0;
  ASSERT_EQ(pkcs7_get_signing_time(signature.get(), store_, &time), SIGFILE_OK);
  EXPECT_EQ(time, kTokenTime);
  ChangeTokenGenTime(signature.get(), nullptr);
  ASSERT_EQ(pkcs7_get_signing_time(signature.get(), store_, &time), SIGFILE_OK);
  EXPECT_EQ(time, kCountersignatureTime);
  ChangeCountersignatureTime(signature.get(), nullptr);
  EXPECT_EQ(pkcs7_get_signing_time(signature.get(), store_, &time), SIGFILE_E_NO_TIMESTAMP);
}

}  // namespace
