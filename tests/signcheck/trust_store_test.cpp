// The built-in trust data, the system-root import through the crypt32 table, and run_once.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "signcheck/builtin_pem.h"
#include "signcheck/crypt_api.h"
#include "signcheck/file_helpers.h"
#include "signcheck/trust_store.h"
#include "signing.h"
#include "support/scratch/fifo.h"
#include "support/scratch/locale.h"
#include "support/scratch/scratch.h"

namespace {

// Returns the serial as hex through a BIGNUM. The text can come back shorter than a table entry
// that starts with '0', so the caller pads it on the left before comparing.
std::string SerialHex(const X509* cert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  char* hex = BN_bn2hex(bn);
  std::string text(hex);
  OPENSSL_free(hex);
  BN_free(bn);
  return text;
}

// Converts through the checker's own asn1_time_to_time64 and prints the result in UTC, in the same
// format the tables below use. If the conversion fails, the EXPECT reports it and seconds stays 0,
// so the text reads "1970-01-01 00:00:00" and the comparison that follows fails as well.
std::string TimeText(const ASN1_TIME* time) {
  std::int64_t seconds = 0;
  EXPECT_EQ(asn1_time_to_time64(time, &seconds), SIGFILE_OK);
  const std::time_t t = static_cast<std::time_t>(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
  return text;
}

// One expected root: its serial in uppercase hex, and its notBefore and notAfter dates in
// TimeText's UTC format.
struct RootRow {
  const char* serial;
  const char* from;
  const char* to;
};

// The nine roots, in the order of the text.
const RootRow kRoots[] = {
    {"18DAD19E267DE8BB4A2158CDCC6B3B4A", "2006-11-08 00:00:00", "2036-07-16 23:59:59"},
    {"70BAE41D10D92934B638CA7B03CCBABF", "1996-01-29 00:00:00", "2028-08-01 23:59:59"},
    {"040000000001154B5AC394", "1998-09-01 12:00:00", "2028-01-28 12:00:00"},
    {"02AC5C266A0B409B8F0B79F2AE462577", "2006-11-10 00:00:00", "2031-11-10 00:00:00"},
    {"344ED55720D5EDEC49F42FCE37DB2B6D", "2006-11-17 00:00:00", "2036-07-16 23:59:59"},
    {"01FD6D30FCA3CA51A81BBC640E35032D", "2010-02-01 00:00:00", "2038-01-18 23:59:59"},
    {"4CAAF9CADB636FE01FF74ED85B03869D", "2010-01-19 00:00:00", "2038-01-18 23:59:59"},
    {"059B1B579E8E2132E23907BDA777755C", "2013-08-01 12:00:00", "2038-01-15 12:00:00"},
    {"7653FEAC75464893F5E5D74A483A4EF8", "2020-03-18 00:00:00", "2045-03-18 00:00:00"},
};

// Reads the built-in PEM bundle with the checker's own reader. Index i of the stack must match row
// i of kRoots, so the bundle's order matters as much as its content.
TEST(BuiltinTrust, NineRootsWithTheirSerialsAndValidity) {
  BIO* bio = BIO_new_mem_buf(kBuiltinRootsPem, static_cast<int>(kBuiltinRootsPemSize));
  STACK_OF(X509)* certs = pem_read_certs_retry(bio, "");
  ASSERT_NE(certs, nullptr);
  ASSERT_EQ(sk_X509_num(certs), 9);
  for (int i = 0; i < 9; ++i) {
    const X509* cert = sk_X509_value(certs, i);
    std::string serial = SerialHex(cert);
    std::string expected = kRoots[i].serial;
    // Left-pads with zeros up to the expected length. For example, a 31-digit serial compared with
    // the 32-digit "059B1B…" entry gets one '0' added in front.
    EXPECT_EQ(serial.insert(0, expected.size() - serial.size(), '0'), expected) << "root " << i + 1;
    EXPECT_EQ(TimeText(X509_get0_notBefore(cert)), kRoots[i].from) << "root " << i + 1;
    EXPECT_EQ(TimeText(X509_get0_notAfter(cert)), kRoots[i].to) << "root " << i + 1;
    // X509_V_OK from checking the certificate against itself means it is self-issued: its issuer
    // matches its subject.
    EXPECT_EQ(X509_check_issued(const_cast<X509*>(cert), const_cast<X509*>(cert)), X509_V_OK);
  }
  sk_X509_pop_free(certs, X509_free);
  BIO_free(bio);
  // The fifth block's CR LF line ends stay, and the reader takes them.
  EXPECT_NE(std::string_view(kBuiltinRootsPem).find("\r\n-----END CERTIFICATE-----\n"), std::string_view::npos);
}

// The built-in list must hold exactly one entry. That entry's serial must equal
// kBuiltinRevokedSerial, compared as BN_bn2hex text.
TEST(BuiltinTrust, RevocationListRevokesOneSerialFromItsInvalidityDate) {
  BIO* bio = BIO_new_mem_buf(kBuiltinCrlPem, static_cast<int>(kBuiltinCrlPemSize));
  STACK_OF(X509_CRL)* crls = pem_read_crls_retry(bio, "");
  ASSERT_NE(crls, nullptr);
  ASSERT_EQ(sk_X509_CRL_num(crls), 1);
  X509_CRL* crl = sk_X509_CRL_value(crls, 0);
  EXPECT_EQ(X509_CRL_get_version(crl), 1);  // v2
  EXPECT_EQ(TimeText(X509_CRL_get0_lastUpdate(crl)), "2016-08-03 04:46:00");
  EXPECT_EQ(TimeText(X509_CRL_get0_nextUpdate(crl)), "2018-08-03 04:46:00");
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
  ASSERT_EQ(sk_X509_REVOKED_num(revoked), 1);
  const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, 0);
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_REVOKED_get0_serialNumber(entry), nullptr);
  char* hex = BN_bn2hex(bn);
  EXPECT_STREQ(hex, kBuiltinRevokedSerial);
  OPENSSL_free(hex);
  BN_free(bn);
  EXPECT_EQ(TimeText(X509_REVOKED_get0_revocationDate(entry)), "2016-08-03 04:46:30");
  sk_X509_CRL_pop_free(crls, X509_CRL_free);
  BIO_free(bio);
}

// Collects the common name of every certificate in the store. Entries without a certificate, such
// as CRLs, are skipped. A certificate without a common name adds the empty string, since the
// buffer starts zeroed. Being a set, equal names count once, which the size checks of 10 and 9
// below rely on.
std::set<std::string> StoreSubjects(X509_STORE* store) {
  std::set<std::string> names;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (cert == nullptr) continue;
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
    names.insert(name);
  }
  return names;
}

// Each test starts from a fresh crypt table. SetUp points the root folder at the test PKI's roots,
// sets HideEntryPoint, and only then unloads and loads, so the new binding sees that setting.
// TearDown repeats the HideEntryPoint call so the next test finds the same state.
class SystemRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    signing::UseTestRoots();
    platform::crypt::test::HideEntryPoint("");
    crypt_api_unload();
    ASSERT_EQ(crypt_api_load(), SIGFILE_OK);
  }
  void TearDown() override { platform::crypt::test::HideEntryPoint(""); }
};

// The roots folder holds one root that passes every filter, plus decoys that each fail a single
// filter. Only that one root, and the GlobalSign R45 root, may appear beside the built-in set.
TEST_F(SystemRoots, OnlyRootsPassingEveryFilterAreImported) {
  X509_STORE* store = nullptr;
  ASSERT_EQ(trust_store_create(&store), SIGFILE_OK);
  const auto names = StoreSubjects(store);
  EXPECT_EQ(names.count("Test GlobalSign Code Signing Root"), 1u);
  EXPECT_EQ(names.count("Test GlobalSign SHA256 Root"), 0u) << "sha256WithRSA is never imported";
  EXPECT_EQ(names.count("Test GlobalSign Server Root"), 0u) << "server authentication only";
  EXPECT_EQ(names.count("Test Plain Root"), 0u) << "no name word";
  EXPECT_EQ(names.count("GlobalSign Code Signing Root R45"), 1u);
  EXPECT_EQ(names.size(), 10u);  // nine built in, one imported
  X509_STORE_free(store);
}

// Each word of the name filter admits a root whose name carries it, alone in the folder, in every
// locale: the program runs in the user's.
struct NameWordCase {
  const char* word;
  const char* file;  // in the test PKI
  const char* name;
};

void PrintTo(const NameWordCase& c, std::ostream* os) { *os << c.word; }

class RootNameWord : public SystemRoots, public ::testing::WithParamInterface<NameWordCase> {};

// Copies just this one root into an empty folder, so the count of 10 can only come from that file.
// The store is rebuilt under each test locale. If an ASSERT stops the test early, the next
// SystemRoots test still gets the test roots back from SetUp.
TEST_P(RootNameWord, AdmitsARootThatCarriesIt) {
  testing_support::ScratchFolder folder;
  std::filesystem::copy(signing::PkiDir() / GetParam().file, folder / GetParam().file);
  platform::crypt::SetSystemRootFolder(folder.Path().string());
  testing_support::ScopedLocale locales;
  for (const char* locale : testing_support::kTestLocales) {
    ASSERT_TRUE(locales.Set(locale)) << locale;
    X509_STORE* store = nullptr;
    ASSERT_EQ(trust_store_create(&store), SIGFILE_OK);
    const auto names = StoreSubjects(store);
    EXPECT_EQ(names.count(GetParam().name), 1u) << locale;
    EXPECT_EQ(names.size(), 10u) << locale;  // nine built in, this one imported
    X509_STORE_free(store);
  }
  signing::UseTestRoots();
}

// The word also becomes the test name. gtest accepts only letters, digits and underscores there,
// hence "USERTrust_RSA".
INSTANTIATE_TEST_SUITE_P(
    Words, RootNameWord,
    ::testing::Values(NameWordCase{"DigiCert", "root-digicert.pem", "Test DigiCert Signing Root"},
                      NameWordCase{"Sectigo", "root-sectigo.pem", "Test Sectigo Signing Root"},
                      NameWordCase{"USERTrust_RSA", "root-usertrust.pem",
                                   "Test USERTrust RSA Signing Root"},
                      NameWordCase{"GlobalSign", "root.pem", "Test GlobalSign Code Signing Root"}),
    [](const ::testing::TestParamInfo<NameWordCase>& c) { return std::string(c.param.word); });

// Copies the real roots, then adds a FIFO that sorts before them and a folder that sorts after,
// both named like certificate files. A reader that opened the FIFO would wait forever for a
// writer. The test passes only if both entries are skipped and the real root is still read.
TEST_F(SystemRoots, WhatIsNotARegularFileUnderACertificateNameIsSkipped) {
  testing_support::ScratchFolder folder;
  for (const auto& item : std::filesystem::directory_iterator(signing::PkiDir() / "roots"))
    std::filesystem::copy(item.path(), folder / item.path().filename().string());
  // Sorted before and after the real files: a FIFO that nobody writes and a folder.
  testing_support::FifoTrap trap(folder / "0-fifo.pem");
  std::filesystem::create_directory(folder / "zz-folder.crt");
  platform::crypt::SetSystemRootFolder(folder.Path().string());
  X509_STORE* store = nullptr;
  ASSERT_EQ(trust_store_create(&store), SIGFILE_OK);
  EXPECT_EQ(StoreSubjects(store).count("Test GlobalSign Code Signing Root"), 1u);
  EXPECT_FALSE(trap.Released()) << "the store waited on the FIFO";
  X509_STORE_free(store);
  signing::UseTestRoots();
}

// A file of the folder is read up to its first CERTIFICATE block that does not parse: the roots
// before it count, those after it do not, and the next file is read afresh.
TEST_F(SystemRoots, ACertificateBlockThatDoesNotParseEndsItsFile) {
  // Trace of the two files: a.pem holds a decoy, a broken block and then the root. The broken
  // block ends a.pem, so the root is not imported. Once b.pem exists, holding the root and then
  // the broken block, the store still reads a.pem first, then starts b.pem afresh and takes the
  // root from it.
  const auto pki = signing::PkiDir();
  const std::string root = testing_support::ReadFile(pki / "root.pem");
  const std::string broken = "-----BEGIN CERTIFICATE-----\nMIIBAAAA\n-----END CERTIFICATE-----\n";
  testing_support::ScratchFolder folder;
  testing_support::WriteFile(folder / "a.pem", testing_support::ReadFile(pki / "decoy-sha256.pem") +
                                                   broken + root);
  platform::crypt::SetSystemRootFolder(folder.Path().string());
  X509_STORE* store = nullptr;
  ASSERT_EQ(trust_store_create(&store), SIGFILE_OK);
  EXPECT_EQ(StoreSubjects(store).count("Test GlobalSign Code Signing Root"), 0u);
  X509_STORE_free(store);

  testing_support::WriteFile(folder / "b.pem", root + broken);
  ASSERT_EQ(trust_store_create(&store), SIGFILE_OK);
  EXPECT_EQ(StoreSubjects(store).count("Test GlobalSign Code Signing Root"), 1u);
  X509_STORE_free(store);
  signing::UseTestRoots();
}

// Reports version 6.0 both as reported and as real. The load still succeeds with the older set of
// entry points, but there is no crypt32 table, so no system roots are imported and only the nine
// built-in certificates remain.
TEST_F(SystemRoots, BeforeWindows7OnlyTheBuiltInRoots) {
  platform::sys::VersionRecord vista = platform::sys::DefaultVersionRecord();
  vista.reported_major = 6;
  vista.reported_minor = 0;
  vista.real_major = 6;
  vista.real_minor = 0;
  platform::sys::ScopedVersionRecord scoped(vista);
  EXPECT_EQ(os_is_win7_or_later(), 0);
  crypt_api_unload();
  EXPECT_EQ(crypt_api_load(), SIGFILE_OK);  // the older set binds
  EXPECT_EQ(crypt_api_get(), nullptr);
  X509_STORE* store = nullptr;
  ASSERT_EQ(trust_store_create(&store), SIGFILE_OK);
  EXPECT_EQ(StoreSubjects(store).size(), 9u);
  X509_STORE_free(store);
}

// Relies on SetUp's load having bound the full table. After an unload, hiding
// CertGetIntendedKeyUsage makes the load fail with E_CRYPT32 and leaves no table. Hiding
// WinVerifyTrust then makes it fail with E_WINTRUST instead.
TEST_F(SystemRoots, MissingEntryPointLeavesTheTablesEmpty) {
  EXPECT_EQ(os_is_win7_or_later(), 1);
  EXPECT_NE(crypt_api_get(), nullptr);
  EXPECT_EQ(crypt_api_load(), SIGFILE_OK) << "a second load returns at once";
  crypt_api_unload();
  platform::crypt::test::HideEntryPoint("CertGetIntendedKeyUsage");
  EXPECT_EQ(crypt_api_load(), SIGFILE_E_CRYPT32);
  EXPECT_EQ(crypt_api_get(), nullptr);
  platform::crypt::test::HideEntryPoint("WinVerifyTrust");
  EXPECT_EQ(crypt_api_load(), SIGFILE_E_WINTRUST);
}

// The chain must first verify at 1320019199 so that the list lookup has a context. The revocation
// check then passes at that second and fails one second later, at 1320019200, which places the
// revocation cut between those two instants.
TEST_F(SystemRoots, RevokedSerialFromAnyIssuerAtTheInvalidityDate) {
  X509_STORE* store = nullptr;
  ASSERT_EQ(trust_store_create(&store), SIGFILE_OK);
  FILE* f = std::fopen((signing::PkiDir() / "codesign-revoked.pem").c_str(), "r");
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  ASSERT_EQ(X509_STORE_CTX_init(ctx, store, cert, nullptr), 1);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_time(param, 1320019199);
  ASSERT_EQ(X509_verify_cert(ctx), 1);
  X509_CRL* crl = nullptr;
  ASSERT_EQ(revocation_get_crl(ctx, &crl, cert), 1);
  EXPECT_EQ(revocation_cert_crl(ctx, crl, cert), 1);
  X509_VERIFY_PARAM_set_time(param, 1320019200);
  EXPECT_EQ(revocation_cert_crl(ctx, crl, cert), 0);
  X509_CRL_free(crl);
  X509_STORE_CTX_free(ctx);
  X509_free(cert);
  X509_STORE_free(store);
}

// Atomic because both threads may increment it. It counts how many times run_once actually ran the
// work.
std::atomic<int> g_calls{0};
void SlowWork() {
  ++g_calls;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The first thread takes the word from 0 and sleeps 50 ms inside SlowWork. The second thread
// arrives about 10 ms later, must wait, and must return 1 without running the work, by which time
// the word has reached 2. A word holding 7, a value this test never sees run_once set, returns 0.
TEST(RunOnce, TwoThreadsRunTheFunctionOnce) {
  std::atomic<int> word{0};
  std::atomic<int> second_saw_done{0};
  std::thread first([&] { EXPECT_EQ(run_once(&word, SlowWork), 1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::thread second([&] {
    EXPECT_EQ(run_once(&word, SlowWork), 1);
    second_saw_done = word.load() == 2;
  });
  first.join();
  second.join();
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_EQ(second_saw_done.load(), 1);
  std::atomic<int> odd{7};
  EXPECT_EQ(run_once(&odd, SlowWork), 0);
}

}  // namespace

namespace {

// The folder setting: the environment variable first, then the machine setting, then the default.
TEST(SystemRootFolder, EnvironmentThenMachineSettingThenDefault) {
  // The registry and environment changes are scoped, and the variable starts unset. Without an
  // override, the variable or the machine setting, the folder is /etc/ssl/certs.
  testing_support::ScopedRegistry registry;
  testing_support::ScopedEnv roots("DL_SYSTEM_ROOTS_DIR", std::nullopt);
  platform::crypt::SetSystemRootFolder("");
  EXPECT_EQ(platform::crypt::SystemRootFolder(), "/etc/ssl/certs");

  platform::RegKeyCloser key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Downloader\\Platform\\Crypt", KEY_ALL_ACCESS,
                            key.Receive(), nullptr),
            ERROR_SUCCESS);
  // The byte count includes the terminating null: (10 + 1) × sizeof(wchar_t).
  const std::wstring folder = L"/srv/roots";
  ASSERT_EQ(RegSetValueExW(key.Get(), L"SystemRootFolder", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(platform::crypt::SystemRootFolder(), "/srv/roots");
  ::setenv("DL_SYSTEM_ROOTS_DIR", "/tmp/other", 1);
  EXPECT_EQ(platform::crypt::SystemRootFolder(), "/tmp/other");
  // A folder set through SetSystemRootFolder takes precedence over both the environment variable
  // and the machine setting.
  platform::crypt::SetSystemRootFolder("/set/here");
  EXPECT_EQ(platform::crypt::SystemRootFolder(), "/set/here");
  platform::crypt::SetSystemRootFolder("");
}

}  // namespace
