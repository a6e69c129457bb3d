// Signing time and nested signatures on signatures taken from osslsigncode-signed files.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "signcheck/builtin_pem.h"
#include "signcheck/pe_file.h"
#include "signcheck/sigfile.h"
#include "signcheck/signature.h"
#include "signcheck/spc_content.h"
#include "signcheck/trust_store.h"
#include "signature_edits.h"
#include "signing.h"

namespace {

using testing_support::ScratchFolder;

class Signatures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signing::UseTestRoots();
    ASSERT_EQ(sigfile_init(), SIGFILE_OK);
  }
  void SetUp() override { ASSERT_EQ(trust_store_create(&store_), SIGFILE_OK); }
  void TearDown() override { X509_STORE_free(store_); }

  PKCS7* SignAndRead(const std::string& name, const std::string& cert,
                     const signing::Options& options,
                     const std::filesystem::path& in = signing::SamplePe()) {
    const auto out = dir_ / name;
    EXPECT_EQ(signing::Sign(cert, in, out, options), "");
    PKCS7* p7 = nullptr;
    EXPECT_EQ(pe_get_pkcs7(out.wstring().c_str(), &p7), SIGFILE_OK);
    return p7;
  }

  ScratchFolder dir_;
  X509_STORE* store_ = nullptr;
};

TEST_F(Signatures, VerifiedTokenWinsOverCountersignature) {
  signing::CountersignServer server("2020-01-01 00:00:00");
  ASSERT_TRUE(server.Ready());
  PKCS7* with_token = SignAndRead("token.exe", "codesign", {"--stamp", "1433116800"});
  // Another digest, so that the two signature values differ.
  PKCS7* with_counter =
      SignAndRead("counter.exe", "codesign", {"--hash", "sha384", "--countersign", server.Url()});
  std::int64_t time = 0;
  ASSERT_EQ(pkcs7_get_signing_time(with_counter, store_, &time), SIGFILE_OK);
  EXPECT_EQ(time, 1577836800);
  ASSERT_EQ(pkcs7_get_signing_time(with_token, store_, &time), SIGFILE_OK);
  EXPECT_EQ(time, 1433116800);

  // A token over another signature value does not verify, so the countersignature decides.
  edits::CopyUnsigned(with_token, with_counter, OBJ_txt2nid(kRfc3161TimestampOid));
  ASSERT_EQ(pkcs7_get_signing_time(with_counter, store_, &time), SIGFILE_OK);
  EXPECT_EQ(time, 1577836800);
  // A countersignature over another signature value is no stamp at all.
  edits::CopyUnsigned(with_counter, with_token, NID_pkcs9_countersignature);
  ASSERT_EQ(pkcs7_get_signing_time(with_token, store_, &time), SIGFILE_OK);
  EXPECT_EQ(time, 1433116800) << "the token is read first";
  PKCS7_free(with_token);
  PKCS7_free(with_counter);
}

TEST_F(Signatures, ForeignCountersignatureAloneIsNoStamp) {
  signing::CountersignServer server("2020-01-01 00:00:00");
  ASSERT_TRUE(server.Ready());
  PKCS7* plain = SignAndRead("plain.exe", "codesign", {"--hash", "sha512", "--no-stamp"});
  PKCS7* with_counter = SignAndRead("counter.exe", "codesign", {"--countersign", server.Url()});
  edits::CopyUnsigned(with_counter, plain, NID_pkcs9_countersignature);
  std::int64_t time = 0;
  EXPECT_EQ(pkcs7_get_signing_time(plain, store_, &time), SIGFILE_E_NO_TIMESTAMP);
  PKCS7_free(plain);
  PKCS7_free(with_counter);
}

TEST_F(Signatures, NestedSignaturesInValueOrder) {
  const auto first = dir_ / "first.exe";
  const auto second = dir_ / "second.exe";
  ASSERT_EQ(signing::Sign("codesign", signing::SamplePe(), first), "");
  ASSERT_EQ(signing::Sign("codesign", first, second, {"--nest", "--hash", "sha384"}), "");
  PKCS7* p7 = SignAndRead("third.exe", "codesign", {"--nest", "--hash", "sha512"}, second);
  STACK_OF(PKCS7)* nested = nullptr;
  ASSERT_EQ(pkcs7_get_nested_signatures(p7, &nested), SIGFILE_OK);
  ASSERT_EQ(sk_PKCS7_num(nested), 2);
  const auto algorithm = [](PKCS7* s) {
    return OBJ_obj2nid(edits::Signer(s)->digest_alg->algorithm);
  };
  EXPECT_EQ(algorithm(sk_PKCS7_value(nested, 0)), NID_sha384);
  EXPECT_EQ(algorithm(sk_PKCS7_value(nested, 1)), NID_sha512);
  sk_PKCS7_pop_free(nested, PKCS7_free);
  PKCS7_free(p7);
}

TEST_F(Signatures, SignerNameRules) {
  PKCS7* p7 = SignAndRead("signed.exe", "codesign", {});
  char* name = nullptr;
  ASSERT_EQ(pkcs7_get_signer_name(p7, &name), SIGFILE_OK);
  EXPECT_STREQ(name, "Tervik, Inc.");
  std::free(name);
  EXPECT_EQ(pkcs7_check_signer_name(p7, "Tervik,Inc."), SIGFILE_E_SIGNER_NAME);
  EXPECT_EQ(pkcs7_check_signer_name(p7, ""), SIGFILE_E_ARGUMENT);
  // Without the signer's certificate in the signature there is no name.
  sk_X509_pop_free(p7->d.sign->cert, X509_free);
  p7->d.sign->cert = nullptr;
  EXPECT_EQ(pkcs7_check_signer_name(p7, kMakerSignerName), SIGFILE_E_UNTRUSTED);
  PKCS7_free(p7);
}

// A name is the whole of its text: "Tervik, Inc." followed by a zero byte and more is not the
// maker's, though C text would end at the zero byte.
TEST_F(Signatures, ASignerNameWithAZeroByteInsideIsRefused) {
  PKCS7* p7 = SignAndRead("signed.exe", "codesign", {});
  X509* cert = PKCS7_cert_from_signer_info(p7, pkcs7_first_signer(p7));
  ASSERT_NE(cert, nullptr);
  static constexpr unsigned char kName[] = "Tervik, Inc.\0evil";
  X509_NAME* subject = X509_get_subject_name(cert);
  const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  ASSERT_GE(at, 0);
  ASSERT_EQ(X509_NAME_ENTRY_set_data(X509_NAME_get_entry(subject, at), V_ASN1_UTF8STRING, kName,
                                     sizeof kName - 1),
            1);
  EXPECT_EQ(pkcs7_check_signer_name(p7, kMakerSignerName), SIGFILE_E_SUBJECT);
  PKCS7_free(p7);
}

// A chain check that finds no revocation list to consult fails for want of one (0x22000017),
// and the same store with the built-in list passes: the list was all that was missing.
TEST_F(Signatures, ChainCheckWithoutRevocationList) {
  PKCS7* p7 = SignAndRead("signed.exe", "codesign", {});
  unique_store bare(X509_STORE_new());
  ASSERT_TRUE(bare);
  ASSERT_EQ(X509_STORE_load_file(bare.get(), (signing::PkiDir() / "root.pem").c_str()), 1);
  X509_STORE_set_flags(bare.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  X509_STORE_set_check_revocation(bare.get(), revocation_check);
  X509_STORE_set_purpose(bare.get(), X509_PURPOSE_ANY);
  X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(bare.get()), 1600000000);
  EXPECT_EQ(pkcs7_verify_content(p7, bare.get()), SIGFILE_E_CRL);

  BIO* crl_text = BIO_new_mem_buf(kBuiltinCrlPem, static_cast<int>(kBuiltinCrlPemSize));
  X509_CRL* crl = PEM_read_bio_X509_CRL(crl_text, nullptr, nullptr, nullptr);
  BIO_free(crl_text);
  ASSERT_NE(crl, nullptr);
  ASSERT_EQ(X509_STORE_add_crl(bare.get(), crl), 1);
  X509_CRL_free(crl);
  EXPECT_EQ(pkcs7_verify_content(p7, bare.get()), SIGFILE_OK);
  PKCS7_free(p7);
}

// Signatures made by the openssl tool over a few bytes of plain data, or with content of another
// type: they carry no Authenticode content, and are refused as such instead of being read as one.
struct ForeignContentCase {
  const char* label;
  const char* command;  // signs the file "data" into "signature.der"
};

void PrintTo(const ForeignContentCase& c, std::ostream* os) { *os << c.label; }

class ForeignContent : public Signatures, public ::testing::WithParamInterface<ForeignContentCase> {};

TEST_P(ForeignContent, IsNoAuthenticodeSignature) {
  // 16 bytes: plain data's length read in place of an ANY's type would say SEQUENCE.
  testing_support::WriteFile(dir_ / "data", std::string_view("sixteen bytes ok"));
  const std::string signer = " -signer " + signing::Quote(signing::PkiDir() / "codesign.pem") +
                             " -inkey " + signing::Quote(signing::PkiDir() / "codesign.key");
  std::string log;
  ASSERT_EQ(testfiles::Run("cd " + signing::Quote(dir_.Path()) + " && " + GetParam().command + signer, &log), 0)
      << log;
  const auto der = testing_support::ReadBytes(dir_ / "signature.der");
  const unsigned char* p = der.data();
  edits::unique_pkcs7 signature(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
  ASSERT_TRUE(signature) << "openssl's signature does not decode";
  ASSERT_TRUE(PKCS7_type_is_signed(signature.get()));

  EXPECT_EQ(pkcs7_verify_content(signature.get(), store_), SIGFILE_E_VERIFY);
  int id = 0;
  std::uint8_t* digest = nullptr;
  int length = 0;
  EXPECT_EQ(spc_get_message_digest(signature.get(), &id, &digest, &length), SIGFILE_E_NO_SIGNATURE);
  EXPECT_EQ(digest, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    OpensslSigned, ForeignContent,
    ::testing::Values(
        ForeignContentCase{"smime_data", "openssl smime -sign -binary -nodetach -outform DER -in data -out signature.der"},
        ForeignContentCase{"cms_data", "openssl cms -sign -binary -nodetach -outform DER -in data -out signature.der"},
        ForeignContentCase{"cms_detached", "openssl cms -sign -binary -outform DER -in data -out signature.der"},
        ForeignContentCase{"cms_other_type",
                           "openssl cms -sign -binary -nodetach -econtent_type 1.2.3.4 -outform DER -in data -out signature.der"},
        // The right type, but its content an OCTET STRING, not the SEQUENCE Authenticode signs.
        ForeignContentCase{"cms_octets_as_authenticode",
                           "openssl cms -sign -binary -nodetach -econtent_type 1.3.6.1.4.1.311.2.1.4 -outform DER "
                           "-in data -out signature.der"}),
    [](const ::testing::TestParamInfo<ForeignContentCase>& c) { return std::string(c.param.label); });

}  // namespace
