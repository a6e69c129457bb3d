// End-to-end verification of files signed by osslsigncode with the test PKI.
#include <gtest/gtest.h>

#include <openssl/pkcs7.h>

#include <cstring>
#include <functional>

#include "cab_builder.h"
#include "pe_bytes.h"
#include "signcheck/sigfile.h"
#include "signing.h"
#include "support/scratch/fifo.h"

namespace {

using signing::CountersignServer;
using signing::SamplePe;
using signing::Sign;
using testfiles::Bytes;
using testing_support::ScratchFolder;

// Stamps (Unix times): 1600000000 is 2020-09-13; 1433116800 is 2015-06-01, inside the validity
// of codesign-expired; 1320019199 and 1320019200 are the last second before, and the first second
// of, the built-in revocation list's invalidity date 2011-10-31.

class SignedFiles : public signing::CheckerTest {
 protected:
  // Signs the sample program; fails the test when the peer tool fails.
  std::filesystem::path Signed(const std::string& name, const std::string& cert,
                               const signing::Options& options = {}) {
    const auto out = dir_ / name;
    const std::string error = Sign(cert, SamplePe(), out, options);
    EXPECT_EQ(error, "");
    return out;
  }
  std::filesystem::path Nest(const std::filesystem::path& in, const std::string& name,
                             const std::string& cert, signing::Options options = {}) {
    const auto out = dir_ / name;
    options.insert(options.begin(), "--nest");
    EXPECT_EQ(Sign(cert, in, out, options), "");
    return out;
  }
  static sigfile_result Verify(const std::filesystem::path& p) { return sigfile_verify(p.wstring().c_str()); }
  // Both the signature check and the digest-file check refuse the changed digest file as
  // malformed, and so does the peer where it is asked.
  void ExpectMalformedDigestFile(const Bytes& bytes, const std::string& label, bool ask_peer) {
    const auto path = dir_ / (label + ".qzc");
    testing_support::WriteFile(path, bytes);
    EXPECT_EQ(Verify(path), SIGFILE_E_FILE_TYPE) << label;
    EXPECT_EQ(sigfile_verify_with_hash_file(SamplePe().wstring().c_str(), path.wstring().c_str()),
              SIGFILE_E_FILE_TYPE)
        << label;
    if (ask_peer) {
      EXPECT_FALSE(signing::PeerAccepts(path)) << label;
    }
  }
};

struct SignCase {
  const char* label;
  const char* cert;
  signing::Options options;
  sigfile_result expected;
};

void PrintTo(const SignCase& c, std::ostream* os) { *os << c.label; }

class SignedPe : public SignedFiles, public ::testing::WithParamInterface<SignCase> {};

TEST_P(SignedPe, VerifiesTo) {
  const auto file = Signed("signed.exe", GetParam().cert, GetParam().options);
  EXPECT_EQ(Verify(file), GetParam().expected) << std::hex << Verify(file);
}

const SignCase kSignCases[] = {
    {"sha256", "codesign", {}, SIGFILE_OK},
    {"sha384", "codesign", {"--hash", "sha384"}, SIGFILE_OK},
    {"sha512", "codesign", {"--hash", "sha512"}, SIGFILE_OK},
    {"sha1_alone", "codesign", {"--hash", "sha1"}, SIGFILE_OK},
    {"cn_decides_whatever_o", "codesign-other-o", {}, SIGFILE_OK},
    {"cn_in_other_case", "codesign-lowercase", {}, SIGFILE_E_SIGNER_NAME},
    {"ou_without_cn", "codesign-ou", {}, SIGFILE_OK},
    {"cn_decides_whatever_ou", "codesign-ou-maker", {}, SIGFILE_E_SIGNER_NAME},
    {"no_cn_ou_or_o", "codesign-noname", {}, SIGFILE_E_SUBJECT},
    {"no_stamp", "codesign", {"--no-stamp"}, SIGFILE_E_NO_TIMESTAMP},
    {"stamp_from_untrusted_tsa", "codesign", {"--tsa", "other-tsa"}, SIGFILE_E_NO_TIMESTAMP},
    {"stamp_by_tsa_expired_since", "codesign", {"--tsa", "tsa-expired", "--stamp", "1433116800"},
     SIGFILE_OK},
    {"expired_now_valid_at_stamp", "codesign-expired", {"--stamp", "1433116800"}, SIGFILE_OK},
    {"expired_at_stamp", "codesign-expired", {"--stamp", "1600000000"}, SIGFILE_E_CERT_TIME},
    {"revoked_serial_before_invalidity", "codesign-revoked", {"--stamp", "1320019199"}, SIGFILE_OK},
    {"revoked_serial_at_invalidity", "codesign-revoked", {"--stamp", "1320019200"},
     SIGFILE_E_REVOKED},
    {"revoked_intermediate_before_invalidity", "codesign-under-revoked-ca",
     {"--stamp", "1320019199"}, SIGFILE_OK},
    {"revoked_intermediate_at_invalidity", "codesign-under-revoked-ca", {"--stamp", "1320019200"},
     SIGFILE_E_REVOKED},
    {"chain_to_unknown_root", "codesign-untrusted", {}, SIGFILE_E_UNTRUSTED},
    // The maker's name on a certificate for another purpose signs nothing; one that names no
    // purpose may sign, as Authenticode has it.
    {"server_certificate", "codesign-serverauth", {}, SIGFILE_E_UNTRUSTED},
    {"certificate_without_usages", "codesign-noeku", {}, SIGFILE_OK},
    {"under_a_ca_for_servers", "codesign-under-serverauth-ca", {}, SIGFILE_E_UNTRUSTED},
};

INSTANTIATE_TEST_SUITE_P(Cases, SignedPe, ::testing::ValuesIn(kSignCases),
                         [](const auto& p) { return std::string(p.param.label); });

// A primary signature with one nested signature, and the driver's result in each mode: the first
// that passes (the entry points' mode), all must pass, the primary alone.
struct NestCase {
  const char* label;
  const char* primary;
  signing::Options primary_options;
  const char* nested;
  sigfile_result first_pass;
  sigfile_result all_must_pass;
  sigfile_result primary_only;
};

void PrintTo(const NestCase& c, std::ostream* os) { *os << c.label; }

class NestedPe : public SignedFiles, public ::testing::WithParamInterface<NestCase> {};

TEST_P(NestedPe, VerifiesInEachModeTo) {
  const auto primary = Signed("primary.exe", GetParam().primary, GetParam().primary_options);
  const std::wstring nested = Nest(primary, "nested.exe", GetParam().nested).wstring();
  EXPECT_EQ(sigfile_verify_signatures(nested.c_str(), kModeFirstPass), GetParam().first_pass);
  EXPECT_EQ(sigfile_verify(nested.c_str()), GetParam().first_pass);
  EXPECT_EQ(sigfile_verify_signatures(nested.c_str(), kModeAllMustPass), GetParam().all_must_pass);
  EXPECT_EQ(sigfile_verify_signatures(nested.c_str(), kModePrimaryOnly), GetParam().primary_only);
}

const NestCase kNestCases[] = {
    // SHA-1 is refused beside another signature except where all must pass; the nested one passes.
    {"sha1_primary_passes_through_nested_sha256", "codesign", {"--hash", "sha1"}, "codesign",
     SIGFILE_OK, SIGFILE_OK, SIGFILE_OK},
    // Both are tried; the last one's code is the result.
    {"sha1_refused_beside_another_that_fails", "codesign", {"--hash", "sha1"}, "codesign-lowercase",
     SIGFILE_E_SIGNER_NAME, SIGFILE_E_SIGNER_NAME, SIGFILE_OK},
    {"primary_that_passes_is_enough_beside_a_nested_one_that_fails", "codesign", {},
     "codesign-lowercase", SIGFILE_OK, SIGFILE_E_SIGNER_NAME, SIGFILE_OK},
    {"nested_passes_when_the_primary_fails", "codesign-lowercase", {}, "codesign", SIGFILE_OK,
     SIGFILE_E_SIGNER_NAME, SIGFILE_E_SIGNER_NAME},
};

INSTANTIATE_TEST_SUITE_P(Cases, NestedPe, ::testing::ValuesIn(kNestCases),
                         [](const auto& p) { return std::string(p.param.label); });

struct CountersignCase {
  const char* label;
  const char* cert;
  const char* time;
  const char* tsa;
  sigfile_result expected;
};

void PrintTo(const CountersignCase& c, std::ostream* os) { *os << c.label; }

class Countersigned : public SignedFiles, public ::testing::WithParamInterface<CountersignCase> {};

TEST_P(Countersigned, VerifiesTo) {
  CountersignServer server(GetParam().time, GetParam().tsa);
  ASSERT_TRUE(server.Ready());
  const auto file = Signed("cs.exe", GetParam().cert, {"--countersign", server.Url()});
  EXPECT_EQ(Verify(file), GetParam().expected);
}

const CountersignCase kCountersignCases[] = {
    {"valid", "codesign", "2020-01-01 00:00:00", "tsa", SIGFILE_OK},
    {"expired_cert_stamped_inside", "codesign-expired", "2015-06-01 00:00:00", "tsa", SIGFILE_OK},
    {"expired_cert_stamped_after", "codesign-expired", "2020-01-01 00:00:00", "tsa", SIGFILE_E_CERT_TIME},
    {"tsa_expired_since_stamped_inside", "codesign", "2015-06-01 00:00:00", "tsa-expired",
     SIGFILE_OK},
    {"untrusted_tsa", "codesign", "2020-01-01 00:00:00", "other-tsa", SIGFILE_E_NO_TIMESTAMP},
    {"signer_without_timestamping_usage", "codesign", "2020-01-01 00:00:00", "codesign",
     SIGFILE_E_NO_TIMESTAMP},
};

INSTANTIATE_TEST_SUITE_P(Cases, Countersigned, ::testing::ValuesIn(kCountersignCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(SignedFiles, SignedCabinetVerifies) {
  const auto digest_file = dir_ / "pemo.qzc";
  ASSERT_EQ(signing::MakeDigestFile(SamplePe(), digest_file), "");
  EXPECT_EQ(Verify(digest_file), SIGFILE_OK);
  EXPECT_EQ(sigfile_verify_with_hash_file(SamplePe().wstring().c_str(), digest_file.wstring().c_str()),
            SIGFILE_OK);
}

TEST_F(SignedFiles, UnsignedFilesAreNotSigned) {
  EXPECT_EQ(Verify(SamplePe()), SIGFILE_E_NOT_SIGNED);
  testing_support::WriteFile(dir_ / "payload.txt", Bytes{'x'});
  ASSERT_EQ(testfiles::Run("cd " + signing::Quote(dir_.Path()) + " && gcab -c -n plain.cab payload.txt"), 0);
  EXPECT_EQ(Verify(dir_ / "plain.cab"), SIGFILE_E_NOT_SIGNED);
}

TEST_F(SignedFiles, MissingAndForeignFiles) {
  EXPECT_EQ(Verify(dir_ / "missing.exe"), SIGFILE_E_NO_FILE);
  testing_support::WriteFile(dir_ / "text.txt", std::string(500, 'a'));
  EXPECT_EQ(Verify(dir_ / "text.txt"), SIGFILE_E_FILE_TYPE);
  // A folder and a FIFO are there but are no files of either kind; neither blocks.
  EXPECT_EQ(Verify(dir_.Path()), SIGFILE_E_FILE_TYPE);
  testing_support::FifoTrap trap(dir_ / "fifo");
  EXPECT_EQ(Verify(dir_ / "fifo"), SIGFILE_E_FILE_TYPE);
  EXPECT_FALSE(trap.Released()) << "the check waited on the FIFO";
  EXPECT_EQ(sigfile_verify(nullptr), SIGFILE_E_ARGUMENT);
  EXPECT_EQ(sigfile_verify(L""), SIGFILE_E_ARGUMENT);
}

TEST_F(SignedFiles, InitTwiceSucceedsBothTimes) {
  EXPECT_EQ(sigfile_init(), SIGFILE_OK);
  EXPECT_EQ(sigfile_init(), SIGFILE_OK);
}

// Tampering: one changed byte anywhere hashed is caught (with the PE checksum made right again so
// that the digest itself is what fails); every file the peer rejects is rejected here too.
TEST_F(SignedFiles, OneChangedHashedByteIsAMismatch) {
  const auto signed_pe = Signed("signed.exe", "codesign");
  const Bytes original = testing_support::ReadBytes(signed_pe);
  const std::size_t table = pebytes::U32(original, pebytes::CertDirAt(original));
  for (std::size_t at : {std::size_t{2}, std::size_t{0x40}, pebytes::PeHeader(original) + 6,
                         pebytes::CheckSumAt(original) + 8, std::size_t{0x400}, table - 1}) {
    Bytes changed = original;
    changed[at] ^= 0x5A;
    pebytes::FixChecksum(changed);
    const auto path = dir_ / ("tampered-" + std::to_string(at) + ".exe");
    testing_support::WriteFile(path, changed);
    EXPECT_EQ(Verify(path), SIGFILE_E_MISMATCH) << "offset " << at;
    EXPECT_FALSE(signing::PeerAccepts(path)) << "offset " << at;
  }
  Bytes unfixed = original;
  unfixed[0x400] ^= 1;
  testing_support::WriteFile(dir_ / "unfixed.exe", unfixed);
  EXPECT_EQ(Verify(dir_ / "unfixed.exe"), SIGFILE_E_CHECKSUM);
}

// Data appended to a signed PE file is signed by nobody, even with the PE checksum made right
// again: the file is refused, as the peer refuses it.
TEST_F(SignedFiles, DataAfterTheCertificateTableIsRefused) {
  const auto signed_pe = Signed("signed.exe", "codesign");
  EXPECT_EQ(Verify(signed_pe), SIGFILE_OK);
  EXPECT_TRUE(signing::PeerAccepts(signed_pe));
  const Bytes original = testing_support::ReadBytes(signed_pe);
  for (const Bytes& tail : {Bytes{'x'}, Bytes(8, 0), Bytes(64 * 1024, 0x90)}) {
    Bytes changed = original;
    changed.insert(changed.end(), tail.begin(), tail.end());
    pebytes::FixChecksum(changed);
    const auto path = dir_ / ("appended-" + std::to_string(tail.size()) + ".exe");
    testing_support::WriteFile(path, changed);
    EXPECT_EQ(Verify(path), SIGFILE_E_FILE_TYPE) << tail.size() << " bytes appended";
    EXPECT_FALSE(signing::PeerAccepts(path)) << tail.size() << " bytes appended";
  }
}

// Bytes put inside the certificate table beside the signature are signed by nobody either, with
// the table's size in its (unhashed) directory entry raised over them and the PE checksum made
// right again.
TEST_F(SignedFiles, UnsignedBytesInsideTheCertificateTableAreRefused) {
  const Bytes original = testing_support::ReadBytes(Signed("signed.exe", "codesign"));
  const std::size_t table = pebytes::U32(original, pebytes::CertDirAt(original));
  const Bytes data(1024, 0x5A);
  const Bytes entry = pebytes::Entry(pebytes::kX509Certificate, data);
  const struct {
    const char* label;
    std::size_t at;
    Bytes bytes;
    bool in_the_signatures_entry;  // its dwLength raised over them too
    bool peer_refuses;
  } cases[] = {
      {"appended_to_the_table", original.size(), data, false, true},
      {"entry_after_the_signature", original.size(), entry, false, true},
      {"entry_before_the_signature", table, entry, false, true},
      // osslsigncode decodes the DER and looks no further into the entry.
      {"appended_to_the_signatures_entry", original.size(), data, true, false},
  };
  for (const auto& c : cases) {
    Bytes changed = original;
    changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(c.at), c.bytes.begin(),
                   c.bytes.end());
    const auto raise = [&changed, &c](std::size_t at) {
      pebytes::SetU32(changed, at,
                      pebytes::U32(changed, at) + static_cast<std::uint32_t>(c.bytes.size()));
    };
    raise(pebytes::CertDirAt(changed) + 4);
    if (c.in_the_signatures_entry) raise(table);
    pebytes::FixChecksum(changed);
    const auto path = dir_ / (std::string(c.label) + ".exe");
    testing_support::WriteFile(path, changed);
    EXPECT_EQ(Verify(path), SIGFILE_E_FILE_TYPE) << c.label;
    if (c.peer_refuses) {
      EXPECT_FALSE(signing::PeerAccepts(path)) << c.label;
    }
  }
}

TEST_F(SignedFiles, ChangedCabinetByteIsAMismatch) {
  const auto digest_file = dir_ / "pemo.qzc";
  ASSERT_EQ(signing::MakeDigestFile(SamplePe(), digest_file), "");
  const Bytes original = testing_support::ReadBytes(digest_file);
  const std::uint32_t cb_cabinet = pebytes::U32(original, 8);
  for (std::size_t at : {std::size_t{12}, std::size_t{56}, std::size_t{70}, std::size_t{cb_cabinet - 1}}) {
    Bytes changed = original;
    changed[at] ^= 0x21;
    const auto path = dir_ / ("tampered-" + std::to_string(at) + ".qzc");
    testing_support::WriteFile(path, changed);
    EXPECT_EQ(Verify(path), SIGFILE_E_MISMATCH) << "offset " << at;
    EXPECT_FALSE(signing::PeerAccepts(path)) << "offset " << at;
  }
  // Bytes outside the hashed ranges leave the signature good. The cabinet index (34) is one the
  // cabinet reader takes only as 0, so such a file is no longer a readable digest file; byte 52,
  // at the start of the reserve, is read by nobody.
  struct Unhashed {
    std::size_t at;
    sigfile_result as_digest_file;
  };
  for (const Unhashed c : {Unhashed{34, SIGFILE_E_EXTRACT}, Unhashed{52, SIGFILE_OK}}) {
    Bytes changed = original;
    changed[c.at] ^= 0x21;
    const auto path = dir_ / ("unhashed-" + std::to_string(c.at) + ".qzc");
    testing_support::WriteFile(path, changed);
    EXPECT_EQ(Verify(path), SIGFILE_OK) << "offset " << c.at;
    EXPECT_EQ(sigfile_verify_with_hash_file(SamplePe().wstring().c_str(), path.wstring().c_str()),
              c.as_digest_file)
        << "offset " << c.at;
  }
}

// The header fields left out of the hash that a signer sets (reserved1, the reserves per folder
// and per data block, which would change how the signed bytes are read, and the reserve's mark)
// are taken only as signed: changed, they are signed by nobody, and the peer refuses them too.
TEST_F(SignedFiles, UnhashedCabinetHeaderFieldsAreTakenOnlyAsSigned) {
  const auto digest_file = dir_ / "pemo.qzc";
  ASSERT_EQ(signing::MakeDigestFile(SamplePe(), digest_file), "");
  const Bytes original = testing_support::ReadBytes(digest_file);
  const struct {
    const char* label;
    std::size_t at;
  } cases[] = {
      {"reserved1_first_byte", 4}, {"reserved1_last_byte", 7},
      {"folder_reserve", 38},      {"data_block_reserve", 39},
      {"mark_first_byte", 40},     {"mark_last_byte", 43},
  };
  for (const auto& c : cases) {
    Bytes changed = original;
    changed[c.at] ^= 0x21;
    ExpectMalformedDigestFile(changed, c.label, true);
  }
}

// The length of the PKCS #7 DER at `at`; 0 when none decodes there.
std::size_t DerLength(const Bytes& b, std::size_t at) {
  const unsigned char* p = b.data() + at;
  PKCS7_free(d2i_PKCS7(nullptr, &p, static_cast<long>(b.size() - at)));
  return static_cast<std::size_t>(p - (b.data() + at));
}

// The reserve's offset and length of a digest file's signature are not hashed: bytes put beside
// the signature are signed by nobody, and both the signature check and the digest-file check
// refuse them, whether or not the cabinet reader would.
TEST_F(SignedFiles, UnsignedBytesBesideTheCabinetSignatureAreRefused) {
  constexpr std::size_t kOffsetAt = testcab::kSignatureOffsetAt;
  constexpr std::size_t kLengthAt = testcab::kSignatureLengthAt;
  const auto digest_file = dir_ / "pemo.qzc";
  ASSERT_EQ(signing::MakeDigestFile(SamplePe(), digest_file), "");
  const Bytes original = testing_support::ReadBytes(digest_file);
  const std::uint32_t offset = pebytes::U32(original, kOffsetAt);
  const Bytes data(1024, 0x5A);
  const auto insert_data = [&data](Bytes& b, std::size_t at) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), data.begin(), data.end());
  };
  const auto raise = [&data](Bytes& b, std::size_t at) {
    pebytes::SetU32(b, at, pebytes::U32(b, at) + static_cast<std::uint32_t>(data.size()));
  };
  const struct {
    const char* label;
    std::function<void(Bytes&)> edit;
    bool peer_refuses;
  } cases[] = {
      // osslsigncode takes the length as given and looks no further than the DER.
      {"length_raised_over_appended_bytes",
       [&](Bytes& b) {
         insert_data(b, b.size());
         raise(b, kLengthAt);
       },
       false},
      {"byte_after_the_der",
       [&](Bytes& b) {
         b.resize(offset + DerLength(b, offset));
         b.push_back(1);
         pebytes::SetU32(b, kLengthAt, static_cast<std::uint32_t>(b.size() - offset));
       },
       false},
      {"appended_after_the_signature", [&](Bytes& b) { insert_data(b, b.size()); }, true},
      {"gap_before_the_signature",
       [&](Bytes& b) {
         insert_data(b, offset);
         raise(b, kOffsetAt);
       },
       true},
  };
  for (const auto& c : cases) {
    Bytes changed = original;
    c.edit(changed);
    ExpectMalformedDigestFile(changed, c.label, c.peer_refuses);
  }
}

// ---- the digest file ---------------------------------------------------------------------------

struct LineCase {
  const char* label;
  std::function<std::string(const std::string& sha256_lower)> line;
  sigfile_result expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class DigestLine : public SignedFiles, public ::testing::WithParamInterface<LineCase> {};

std::string Sha256Lower(const std::filesystem::path& file) {
  std::string out;
  testfiles::Run("sha256sum " + signing::Quote(file) + " | cut -c1-64", &out);
  return out.substr(0, 64);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_P(DigestLine, ChecksTo) {
  const auto digest_file = dir_ / "pemo.qzc";
  const std::string line = GetParam().line(Sha256Lower(SamplePe()));
  ASSERT_EQ(signing::MakeDigestFile(SamplePe(), digest_file, {"--line", line}), "");
  EXPECT_EQ(sigfile_verify_with_hash_file(SamplePe().wstring().c_str(), digest_file.wstring().c_str()),
            GetParam().expected);
}

const LineCase kLineCases[] = {
    {"lower_hex", [](const std::string& h) { return "2," + h; }, SIGFILE_OK},
    {"upper_hex", [](const std::string& h) { return "2," + Upper(h); }, SIGFILE_OK},
    {"leading_blank_type", [](const std::string& h) { return " 2," + h; }, SIGFILE_OK},
    {"trailing_line_end", [](const std::string& h) { return "2," + h + "\n"; }, SIGFILE_E_MISMATCH},
    {"wrong_digest", [](const std::string& h) { return "2," + std::string(h.rbegin(), h.rend()); }, SIGFILE_E_MISMATCH},
    {"unknown_type", [](const std::string& h) { return "4," + h; }, SIGFILE_E_DIGEST_ALG},
    {"text_type", [](const std::string& h) { return "x," + h; }, SIGFILE_E_DIGEST_ALG},
    {"no_comma", [](const std::string& h) { return "2" + h; }, SIGFILE_E_DIGEST_LINE},
    {"nothing_before_comma", [](const std::string& h) { return "," + h; }, SIGFILE_E_DIGEST_LINE},
    {"nothing_after_comma", [](const std::string&) { return "2,"; }, SIGFILE_E_DIGEST_LINE},
    {"longer_than_256", [](const std::string& h) { return "2," + h + std::string(200, '0'); }, SIGFILE_E_EXTRACT},
};

INSTANTIATE_TEST_SUITE_P(Cases, DigestLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& p) { return std::string(p.param.label); });

// The digest file's own signature is checked first, as fully as a package's: a right digest line
// under a signature that fails is the signature's failure.
struct DigestSignatureCase {
  const char* label;
  signing::Options options;  // make-digest-file.sh options
  sigfile_result expected;
};

void PrintTo(const DigestSignatureCase& c, std::ostream* os) { *os << c.label; }

class DigestFileSignature : public SignedFiles, public ::testing::WithParamInterface<DigestSignatureCase> {};

TEST_P(DigestFileSignature, ChecksTo) {
  const auto digest_file = dir_ / "pemo.qzc";
  ASSERT_EQ(signing::MakeDigestFile(SamplePe(), digest_file, GetParam().options), "");
  EXPECT_EQ(sigfile_verify_with_hash_file(SamplePe().wstring().c_str(), digest_file.wstring().c_str()),
            GetParam().expected);
}

const DigestSignatureCase kDigestSignatureCases[] = {
    {"by_the_maker", {}, SIGFILE_OK},
    {"by_the_maker_without_stamp", {"--no-stamp"}, SIGFILE_E_NO_TIMESTAMP},
    {"under_the_name_in_another_case", {"--cert", "codesign-lowercase"}, SIGFILE_E_SIGNER_NAME},
    {"chained_to_an_unknown_root", {"--cert", "codesign-untrusted"}, SIGFILE_E_UNTRUSTED},
};

INSTANTIATE_TEST_SUITE_P(Cases, DigestFileSignature, ::testing::ValuesIn(kDigestSignatureCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(SignedFiles, DigestFileCheckNeedsBothPaths) {
  const auto digest_file = dir_ / "pemo.qzc";
  ASSERT_EQ(signing::MakeDigestFile(SamplePe(), digest_file), "");
  EXPECT_EQ(sigfile_verify_with_hash_file(L"", digest_file.wstring().c_str()), SIGFILE_E_ARGUMENT);
  EXPECT_EQ(sigfile_verify_with_hash_file(SamplePe().wstring().c_str(), nullptr), SIGFILE_E_ARGUMENT);
}

// ---- digest as text ----------------------------------------------------------------------------

TEST(FileHashHex, BufferMustHoldTextAndNul) {
  const std::wstring pe = SamplePe().wstring();
  char buffer[130] = {};
  EXPECT_EQ(sigfile_file_hash_hex(pe.c_str(), 2, 64, buffer), SIGFILE_E_BUFFER);
  ASSERT_EQ(sigfile_file_hash_hex(pe.c_str(), 2, 65, buffer), SIGFILE_OK);
  EXPECT_EQ(std::string(buffer), Upper(Sha256Lower(SamplePe())));
  EXPECT_EQ(sigfile_file_hash_hex(pe.c_str(), 3, 41, buffer), SIGFILE_OK);
  EXPECT_EQ(std::strlen(buffer), 40u);
  EXPECT_EQ(sigfile_file_hash_hex(pe.c_str(), 6, 129, buffer), SIGFILE_OK);
  for (int type : {0, 1, 4, 7}) EXPECT_EQ(sigfile_file_hash_hex(pe.c_str(), type, 130, buffer), SIGFILE_E_DIGEST_ALG);
  EXPECT_EQ(sigfile_file_hash_hex(pe.c_str(), 2, 130, nullptr), SIGFILE_E_ARGUMENT);
  EXPECT_EQ(sigfile_file_hash_hex(L"/nonexistent/file", 2, 130, buffer), SIGFILE_E_READ);
  ScratchFolder dir;
  testing_support::WriteFile(dir / "empty", Bytes{});
  EXPECT_EQ(sigfile_file_hash_hex((dir / "empty").wstring().c_str(), 2, 130, buffer), SIGFILE_E_TRUNCATED);
  EXPECT_EQ(sigfile_file_hash_hex(dir.Wide().c_str(), 2, 130, buffer), SIGFILE_E_TRUNCATED);
}

}  // namespace
