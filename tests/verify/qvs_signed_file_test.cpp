// The finish step's checks of the downloaded files, over packages and digest files signed with the
// throw-away test PKI by osslsigncode and made into cabinets by gcab.
#include "signcheck/QVSSignedFile.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/pki/pki.h"
#include "support/process/process.h"
#include "support/scratch/scratch.h"
#include "maker/D4ODEZ/update_info.h"
#include "platform/crypt/crypt.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProgram;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

const std::string kPki = test_pki::Dir().string();
const std::string kSamplePe = test_pki::SamplePe().string();

std::wstring W(const std::string& path) { return platform::FromUtf8(path); }

class SignedFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The test root is the one system root that the trust store takes.
    platform::crypt::SetSystemRootFolder(kPki + "/roots");
  }
  void TearDown() override { platform::crypt::SetSystemRootFolder(""); }

  // A copy of the sample package signed with the named certificate of the test PKI.
  std::string SignedPackage(const std::string& cert, const std::string& name = "setup.exe") {
    const std::string out = dir_ / name;
    EXPECT_EQ(test_pki::Sign(cert, kSamplePe, out), "") << "signing with " << cert;
    return out;
  }

  // A package signed by a certificate that anyone can make: self-signed, named like the maker.
  std::string SelfSignedPackage(const std::string& in, const std::string& out_name) {
    const std::string key = dir_ / "self.key";
    const std::string cert = dir_ / "self.pem";
    EXPECT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          key, "-out", cert, "-days", "30", "-subj", "/O=Tervik, Inc./CN=Tervik, Inc.",
                          "-addext", "extendedKeyUsage=codeSigning"})
                  .exitCode,
              0);
    const std::string out = dir_ / out_name;
    EXPECT_EQ(RunProgram({"osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
                          "-in", in, "-out", out})
                  .exitCode,
              0);
    return out;
  }

  // The update information of a package, made by the deployer's tool.
  std::string UpdateInfo(const std::string& package) {
    const std::string out = dir_ / "tvk.ui";
    EXPECT_EQ(RunProgram({DL_BINARY_DIR "/tools/mkupdateinfo/mkupdateinfo", out, package}).exitCode, 0);
    return out;
  }

  // A signed digest file for target; line replaces the digest line when given.
  std::string DigestFile(const std::string& target, const std::string& name = "pemo.qzc",
                         const std::string& line = "") {
    const std::string out = dir_ / name;
    test_pki::Options options;
    if (!line.empty()) options = {"--line", line};
    EXPECT_EQ(test_pki::MakeDigestFile(target, out, options), "");
    return out;
  }

  ScratchFolder dir_;
};

TEST_F(SignedFiles, PackageSignedByTheMakerPasses) {
  const std::string package = SignedPackage("codesign");
  CQVSSignedFile verifier;
  EXPECT_EQ(verifier.VerifyFileSignature(W(package).c_str()), 0u);
  EXPECT_EQ(verifier.m_dwLastError, 0u);
}

TEST_F(SignedFiles, PackageWithOneChangedByteFails) {
  std::string bytes = ReadFile(SignedPackage("codesign"));
  bytes[0x200] = static_cast<char>(bytes[0x200] ^ 0x01);  // inside the code, not the signature
  const std::string changed = dir_ / "changed.exe";
  WriteFile(changed, bytes);

  CQVSSignedFile verifier;
  EXPECT_EQ(verifier.VerifyFileSignature(W(changed).c_str()), QVS_E_NOT_SIGNED_BY_MAKER);
  EXPECT_EQ(verifier.m_dwLastError, QVS_E_NOT_SIGNED_BY_MAKER);
}

// The maker's name on a signature proves nothing by itself: these carry a maker-like name on a
// signature the checker refuses, or a valid chain to a trusted root for a signer of another name.
class RejectedPackage : public SignedFiles, public testing::WithParamInterface<const char*> {};

TEST_P(RejectedPackage, FailsWhateverTheNameSays) {
  const std::string cert = GetParam();
  const std::string package =
      cert == "self-made" ? SelfSignedPackage(kSamplePe, "self.exe") : SignedPackage(cert);
  CQVSSignedFile verifier;
  EXPECT_EQ(verifier.VerifyFileSignature(W(package).c_str()), QVS_E_NOT_SIGNED_BY_MAKER);

  // Also where the low-integrity name test would have let it through.
  CQVSSignedFile low;
  low.m_dwFlags = QVS_FLAG_LOW_INTEGRITY;
  EXPECT_EQ(low.VerifyFileSignature(W(package).c_str()), QVS_E_NOT_SIGNED_BY_MAKER);
}

INSTANTIATE_TEST_SUITE_P(SignedFiles, RejectedPackage,
                         testing::Values("self-made", "codesign-lowercase", "codesign-untrusted",
                                         "codesign-revoked", "codesign-expired",
                                         "codesign-someone", "codesign-noname"),
                         [](const auto& p) {
                           std::string name = p.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST_F(SignedFiles, UnsignedAndMissingPackagesFail) {
  CQVSSignedFile verifier;
  EXPECT_EQ(verifier.VerifyFileSignature(W(kSamplePe).c_str()), QVS_E_NOT_SIGNED_BY_MAKER);
  EXPECT_EQ(verifier.VerifyFileSignature(W(dir_ / "missing.exe").c_str()),
            QVS_E_NOT_SIGNED_BY_MAKER);
  EXPECT_EQ(verifier.VerifyFileSignature(L""), QVS_E_NOT_SIGNED_BY_MAKER);
}

TEST_F(SignedFiles, LowIntegrityModeStillNeedsTheFullCheck) {
  const std::string package = SignedPackage("codesign");
  CQVSSignedFile low;
  low.m_dwFlags = QVS_FLAG_LOW_INTEGRITY;
  EXPECT_EQ(low.VerifyFileSignature(W(package).c_str()), 0u);
}

TEST_F(SignedFiles, UpdateInformationMatchesTheSignedDigestFile) {
  const std::string info = UpdateInfo(SignedPackage("codesign"));
  const std::string digest = DigestFile(info);
  CQVSSignedFile verifier;
  EXPECT_TRUE(verifier.VerifyWithHashFile(W(digest).c_str(), W(info).c_str()));
  EXPECT_EQ(verifier.m_dwLastError, 0u);

  // An empty digest-file path means the file's own path followed by ".qzc".
  DigestFile(info, "tvk.ui.qzc");
  EXPECT_TRUE(verifier.VerifyWithHashFile(L"", W(info).c_str()));
  fs::remove(dir_ / "tvk.ui.qzc");
  EXPECT_FALSE(verifier.VerifyWithHashFile(L"", W(info).c_str()));
  EXPECT_NE(verifier.m_dwLastError, 0u);
}

TEST_F(SignedFiles, UpdateInformationThatDoesNotMatchFails) {
  const std::string info = UpdateInfo(SignedPackage("codesign"));
  const std::string other = dir_ / "other.txt";
  WriteFile(other, "something else");
  const std::string digest = DigestFile(other);

  CQVSSignedFile verifier;
  EXPECT_FALSE(verifier.VerifyWithHashFile(W(digest).c_str(), W(info).c_str()));
  EXPECT_EQ(verifier.m_dwLastError, 0x2200001Eu);

  // A changed update information fails against its own, once good, digest file.
  const std::string good = DigestFile(info, "good.qzc");
  WriteFile(info, ReadFile(info) + "extra.bin\t1\t00000000\t00000000\t0\t0\n");
  EXPECT_FALSE(verifier.VerifyWithHashFile(W(good).c_str(), W(info).c_str()));
  EXPECT_EQ(verifier.m_dwLastError, 0x2200001Eu);
}

TEST_F(SignedFiles, DigestFileSignedByAnyoneElseFailsInEveryMode) {
  const std::string info = UpdateInfo(SignedPackage("codesign"));
  // The right digest line, in a cabinet signed by a self-made "Tervik, Inc." certificate.
  const std::string genuine = DigestFile(info, "genuine.qzc");
  const std::string line = "2," + RunProgram({"sha256sum", info}).output.substr(0, 64);
  WriteFile(dir_ / "digest.txt", line);
  const std::string cab = dir_ / "digest.cab";
  ASSERT_EQ(RunProgram({"gcab", "-c", "-n", cab, dir_ / "digest.txt"}).exitCode, 0);
  const std::string forged = SelfSignedPackage(cab, "forged.qzc");
  EXPECT_EQ(ReadHashFileFirstLine(W(forged).c_str()), ReadHashFileFirstLine(W(genuine).c_str()));

  CQVSSignedFile verifier;
  EXPECT_FALSE(verifier.VerifyWithHashFile(W(forged).c_str(), W(info).c_str()));
  EXPECT_NE(verifier.m_dwLastError, 0u);

  CQVSSignedFile low;
  low.m_dwFlags = QVS_FLAG_LOW_INTEGRITY;
  EXPECT_TRUE(low.VerifyHashLine(W(info).c_str(), W(forged).c_str())) << "the line alone matches";
  EXPECT_FALSE(low.VerifyWithHashFile(W(forged).c_str(), W(info).c_str()));
  EXPECT_NE(low.m_dwLastError, 0u);

  EXPECT_TRUE(low.VerifyWithHashFile(W(genuine).c_str(), W(info).c_str()));
  EXPECT_EQ(low.m_dwLastError, 0u);
}

struct LineCase {
  const char* name;
  std::string line;  // "{sha256}" and "{SHA256}" stand for the file's digest in either case
  BOOL result;
  DWORD error;
};

class HashLine : public SignedFiles, public testing::WithParamInterface<LineCase> {};

TEST_P(HashLine, ComparesTheFirstLineWithTheFileDigest) {
  const std::string file = dir_ / "tvk.ui";
  WriteFile(file, "TVKUI 1\nproduct QVS\n");
  const std::string hex = RunProgram({"sha256sum", file}).output.substr(0, 64);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string line = GetParam().line;
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{sha256}", hex},
                                    {"{SHA256}", upper}}) {
    if (const auto at = line.find(mark); at != std::string::npos) line.replace(at, mark.size(), value);
  }
  const std::string digest = DigestFile(file, "pemo.qzc", line);

  CQVSSignedFile verifier;
  EXPECT_EQ(verifier.VerifyHashLine(W(file).c_str(), W(digest).c_str()), GetParam().result);
  EXPECT_EQ(verifier.m_dwLastError, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    SignedFiles, HashLine,
    testing::Values(LineCase{"lower_case", "2,{sha256}", TRUE, 0},
                    LineCase{"upper_case", "2,{SHA256}", TRUE, 0},
                    LineCase{"blank_after_comma", "2, {sha256} trailing", TRUE, 0},
                    LineCase{"leading_empty_lines", "\r\n\n2,{sha256}\nsecond", TRUE, 0},
                    LineCase{"other_digest", "2,00{sha256}", FALSE, QVS_E_HASH_LINE_MISMATCH},
                    LineCase{"no_digest", "2,", FALSE, QVS_E_HASH_LINE_MISMATCH},
                    LineCase{"too_long", "2,{sha256}" + std::string(200, '0'), FALSE,
                             QVS_E_HASH_LINE_MISMATCH},
                    LineCase{"unknown_type", "4,{sha256}", FALSE, 0x2200001C},
                    LineCase{"type_too_long", "000002,{sha256}", FALSE, 0x2200001C},
                    LineCase{"only_line_ends", "\r\n\r\n", FALSE, QVS_E_HASH_LINE_EMPTY}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SignedFiles, FirstLineNeedsAReadableCabinet) {
  const std::string text = dir_ / "plain.txt";
  WriteFile(text, "2,abcdef\n");
  EXPECT_EQ(ReadHashFileFirstLine(W(text).c_str()), L"");
  EXPECT_EQ(ReadHashFileFirstLine(W(dir_ / "missing.qzc").c_str()), L"");
  EXPECT_EQ(ReadHashFileFirstLine(nullptr), L"");

  CQVSSignedFile verifier;
  EXPECT_FALSE(verifier.VerifyHashLine(W(text).c_str(), W(text).c_str()));
  EXPECT_EQ(verifier.m_dwLastError, QVS_E_HASH_LINE_EMPTY);
}

// A digest file is one short line: what holds much more is refused without being read into
// memory whole.
TEST_F(SignedFiles, FirstLineOfALargeFileIsRefusedCleanly) {
  const auto cabinet_of = [&](const std::string& name, const std::string& content) {
    WriteFile(dir_ / "digest.txt", content);
    const std::string cab = dir_ / name;
    EXPECT_EQ(RunProgram({"gcab", "-c", "-n", cab, dir_ / "digest.txt"}).exitCode, 0);
    return cab;
  };
  const std::string line = "2," + std::string(64, 'a');
  EXPECT_EQ(ReadHashFileFirstLine(W(cabinet_of("small.qzc", line + "\n")).c_str()),
            W(line));
  EXPECT_EQ(ReadHashFileFirstLine(W(cabinet_of("padded.qzc", line + "\n" + std::string(60000, '#')))
                                      .c_str()),
            W(line));
  EXPECT_EQ(ReadHashFileFirstLine(W(cabinet_of("big.qzc", line + "\n" + std::string(200000, '#')))
                                      .c_str()),
            L"");

  // Four gigabytes and more, all of it a hole: nothing near that size is allocated or read.
  const std::string huge = dir_ / "huge.qzc";
  WriteFile(huge, "MSCF");
  fs::resize_file(huge, (std::uintmax_t{4} << 30) + 17);
  EXPECT_EQ(ReadHashFileFirstLine(W(huge).c_str()), L"");
  CQVSSignedFile verifier;
  EXPECT_FALSE(verifier.VerifyHashLine(W(huge).c_str(), W(huge).c_str()));
  EXPECT_EQ(verifier.m_dwLastError, QVS_E_HASH_LINE_EMPTY);
}

struct SignerCase {
  const char* cert;
  const wchar_t* name;
  BOOL by_maker;
};

class SignerName : public SignedFiles, public testing::WithParamInterface<SignerCase> {};

TEST_P(SignerName, IsTheCertificatesSimpleName) {
  const std::string package = SignedPackage(GetParam().cert);
  wchar_t name[MAX_PATH] = {};
  ASSERT_TRUE(GetFileSignerName(W(package).c_str(), name));
  EXPECT_STREQ(name, GetParam().name);
  EXPECT_EQ(IsSignedByMaker(W(package).c_str()), GetParam().by_maker);
}

INSTANTIATE_TEST_SUITE_P(
    SignedFiles, SignerName,
    testing::Values(SignerCase{"codesign", L"Tervik, Inc.", TRUE},
                    SignerCase{"codesign-lowercase", L"tervik, inc.", TRUE},
                    SignerCase{"codesign-ou", L"Tervik, Inc.", TRUE},
                    SignerCase{"codesign-noname", L"JP", FALSE},
                    SignerCase{"codesign-someone", L"Someone Else", FALSE},
                    SignerCase{"codesign-untrusted", L"Tervik, Inc.", TRUE}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

TEST_F(SignedFiles, NoSignerNameWithoutASignature) {
  wchar_t name[MAX_PATH] = {};
  EXPECT_FALSE(GetFileSignerName(W(kSamplePe).c_str(), name));
  EXPECT_FALSE(GetFileSignerName(W(dir_ / "missing.exe").c_str(), name));
  EXPECT_FALSE(GetFileSignerName(L"", name));
  EXPECT_FALSE(IsSignedByMaker(W(kSamplePe).c_str()));
  EXPECT_FALSE(GetCertSimpleName(nullptr, name));
}

// A certificate made here with the given subject entries (type, value; an empty value stays).
std::vector<BYTE> CertificateNamed(const std::vector<std::pair<std::string, std::string>>& entries) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_NAME* subject = X509_NAME_new();
  for (const auto& [type, value] : entries) {
    // As a UTF8String outright: no length limit of the attribute type is applied.
    X509_NAME_add_entry_by_txt(subject, type.c_str(), V_ASN1_UTF8STRING,
                               reinterpret_cast<const unsigned char*>(value.data()),
                               static_cast<int>(value.size()), -1, 0);
  }
  X509_set_subject_name(cert, subject);
  X509_set_issuer_name(cert, subject);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  std::vector<BYTE> bytes(der, der + std::max(length, 0));
  OPENSSL_free(der);
  X509_NAME_free(subject);
  X509_free(cert);
  EVP_PKEY_free(key);
  return bytes;
}

// One rule names a certificate, the system's certificate services; the signer name is theirs.
TEST(CertSimpleName, IsTheNameTheCertificateServicesGive) {
  const struct {
    std::vector<std::pair<std::string, std::string>> subject;
    const wchar_t* name;
  } cases[] = {
      {{{"O", "Tervik, Inc."}, {"CN", "Someone Else"}}, L"Someone Else"},
      {{{"CN", ""}, {"O", "Tervik, Inc."}}, L"Tervik, Inc."},  // an empty common name is passed by
      {{{"C", "JP"}, {"L", "Tokyo"}}, L"JP"},
      {{{"C", "JP"}, {"CN", "\xE6\x9D\xB1\xE4\xBA\xAC"}}, L"\u6771\u4EAC"},
      {{}, L""},
      {{{"CN", std::string(300, 'n')}}, nullptr},  // cut to 259 characters
  };
  for (const auto& c : cases) {
    const std::vector<BYTE> der = CertificateNamed(c.subject);
    PCCERT_CONTEXT context = CertCreateCertificateContext(
        X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    ASSERT_NE(context, nullptr);
    wchar_t name[MAX_PATH];
    std::fill(std::begin(name), std::end(name), L'?');
    EXPECT_TRUE(GetCertSimpleName(context, name));
    const std::wstring expected = c.name != nullptr ? c.name : std::wstring(MAX_PATH - 1, L'n');
    EXPECT_EQ(std::wstring(name), expected);
    char narrow[MAX_PATH];
    CertGetNameStringA(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, narrow, MAX_PATH);
    EXPECT_EQ(platform::FromUtf8(narrow), expected);
    CertFreeCertificateContext(context);
  }
  const BYTE junk[] = {0x30, 0x03, 0x02, 0x01};
  EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, junk, sizeof junk), nullptr);
}

TEST(IntegrityLevel, ThisPlatformHasNoLowIntegrityProcesses) {
  EXPECT_FALSE(IsLowIntegrityProcess(platform::sys::GetCurrentProcess()));
}

}  // namespace
