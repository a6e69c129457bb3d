#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <string>

#include "signcheck/digest.h"
#include "signcheck/file_helpers.h"
#include "signcheck/spc_content.h"
#include "support/scratch/fifo.h"
#include "test_files.h"

namespace {

using testfiles::Bytes;
using testing_support::ScratchFolder;

std::string Has160Hex(const std::string& message) {
  has160_ctx ctx;
  has160_init(&ctx);
  has160_update(&ctx, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  std::uint8_t digest[20];
  has160_final(digest, &ctx);
  char* hex = nullptr;
  EXPECT_EQ(bin_to_hex(&hex, digest, 20), SIGFILE_OK);
  std::string text(hex);
  mem_free(hex);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(Has160, PublishedVectors) {
  EXPECT_EQ(Has160Hex(""), "307964ef34151d37c8047adec7ab50f4ff89762d");
  EXPECT_EQ(Has160Hex("a"), "4872bcbc4cd0f0a9dc7c2f7045e5b43b6c830db8");
  EXPECT_EQ(Has160Hex("abc"), "975e810488cf2a3d49838478124afce4b1c78804");
}

// rhash implements HAS-160 independently; the padding boundaries are where implementations slip.
TEST(Has160, AgreesWithRhashAcrossPaddingBoundaries) {
  ScratchFolder dir;
  for (std::size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    std::string message(n, '\0');
    for (std::size_t i = 0; i < n; ++i) message[i] = static_cast<char>('a' + i % 26);
    testing_support::WriteFile(dir / "m", message);
    std::string out;
    ASSERT_EQ(testfiles::Run("rhash --has160 --simple '" + (dir / "m").string() + "' | cut -c1-40", &out), 0);
    EXPECT_EQ(Has160Hex(message), out.substr(0, 40)) << "length " << n;
  }
}

TEST(Has160, SplitUpdatesEqualOneUpdate) {
  std::string message(300, 'x');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 13);
  has160_ctx ctx;
  has160_init(&ctx);
  for (std::size_t at = 0; at < message.size(); at += 37) {
    const std::size_t n = std::min<std::size_t>(37, message.size() - at);
    has160_update(&ctx, reinterpret_cast<const std::uint8_t*>(message.data() + at), n);
  }
  std::uint8_t split[20];
  has160_final(split, &ctx);
  char* hex = nullptr;
  ASSERT_EQ(bin_to_hex(&hex, split, 20), SIGFILE_OK);
  std::string text(hex);
  mem_free(hex);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(text, Has160Hex(message));
}

TEST(Hex, EncodesUpperCaseHighNibbleFirst) {
  const std::uint8_t bytes[] = {0x00, 0xAB};
  char* hex = nullptr;
  ASSERT_EQ(bin_to_hex(&hex, bytes, 2), SIGFILE_OK);
  EXPECT_STREQ(hex, "00AB");
  mem_free(hex);
  EXPECT_EQ(bin_to_hex(&hex, bytes, 0), SIGFILE_E_ARGUMENT);
}

TEST(Hex, DigestToHexUsesTheDigestsLength) {
  std::uint8_t bytes[64] = {1};
  char* hex = nullptr;
  ASSERT_EQ(digest_to_hex(kDigestIdHas160, bytes, &hex), SIGFILE_OK);
  EXPECT_EQ(std::strlen(hex), 40u);
  mem_free(hex);
  ASSERT_EQ(digest_to_hex(NID_sha384, bytes, &hex), SIGFILE_OK);
  EXPECT_EQ(std::strlen(hex), 96u);
  mem_free(hex);
  EXPECT_EQ(digest_to_hex(NID_rsaEncryption, bytes, &hex), SIGFILE_E_DIGEST_ALG);
  EXPECT_EQ(digest_to_hex(0, bytes, &hex), SIGFILE_E_ARGUMENT);
}

TEST(HashContext, BioCountBeyondTheDataHashesWhatIsThere) {
  const std::string data = "abc";
  BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  hash_ctx* ctx = nullptr;
  ASSERT_EQ(hash_ctx_new(kDigestIdHas160, &ctx), SIGFILE_OK);
  EXPECT_EQ(hash_ctx_update_from_bio(ctx, bio, 1000), SIGFILE_OK);
  std::uint8_t* digest = nullptr;
  ASSERT_EQ(hash_ctx_final(ctx, &digest), SIGFILE_OK);
  char* hex = nullptr;
  ASSERT_EQ(bin_to_hex(&hex, digest, 20), SIGFILE_OK);
  EXPECT_STREQ(hex, "975E810488CF2A3D49838478124AFCE4B1C78804");
  mem_free(hex);
  mem_free(digest);
  hash_ctx_free(ctx);
  BIO_free(bio);
}

TEST(HashContext, ArgumentsAndUnknownDigests) {
  hash_ctx* ctx = nullptr;
  EXPECT_EQ(hash_ctx_new(-1, &ctx), SIGFILE_E_ARGUMENT);
  EXPECT_EQ(hash_ctx_new(NID_rsaEncryption, &ctx), SIGFILE_E_DIGEST_ALG);
  EXPECT_EQ(ctx, nullptr);
  ASSERT_EQ(hash_ctx_new(NID_sha256, &ctx), SIGFILE_OK);
  const std::uint8_t byte = 1;
  EXPECT_EQ(hash_ctx_update(ctx, &byte, 0, 0), SIGFILE_E_ARGUMENT);
  EXPECT_EQ(hash_ctx_update(ctx, &byte, -1, 1), SIGFILE_E_ARGUMENT);
  EXPECT_EQ(hash_ctx_update_from_bio(ctx, nullptr, 1), SIGFILE_E_ARGUMENT);
  hash_ctx_free(ctx);
  hash_ctx_free(nullptr);
}

TEST(FileDigest, EmptyMissingAndWholeFile) {
  ScratchFolder dir;
  std::uint8_t* digest = nullptr;
  testing_support::WriteFile(dir / "empty", Bytes{});
  EXPECT_EQ(file_compute_digest((dir / "empty").wstring().c_str(), NID_sha256, &digest), SIGFILE_E_TRUNCATED);
  EXPECT_EQ(file_compute_digest((dir / "none").wstring().c_str(), NID_sha256, &digest), SIGFILE_E_READ);
  EXPECT_EQ(file_compute_digest(L"", NID_sha256, &digest), SIGFILE_E_ARGUMENT);
  // Larger than one stream block, so that the block loop is exercised.
  std::string big(kStreamBlock * 2 + 17, 'q');
  testing_support::WriteFile(dir / "big", big);
  ASSERT_EQ(file_compute_digest((dir / "big").wstring().c_str(), NID_sha256, &digest), SIGFILE_OK);
  char* hex = nullptr;
  ASSERT_EQ(digest_to_hex(NID_sha256, digest, &hex), SIGFILE_OK);
  std::string expected;
  testfiles::Run("sha256sum '" + (dir / "big").string() + "' | cut -c1-64 | tr a-f A-F", &expected);
  EXPECT_EQ(std::string(hex), expected.substr(0, 64));
  mem_free(hex);
  mem_free(digest);
}

TEST(DerHeader, TagAndLengthForms) {
  const std::uint8_t short_form[] = {0x30, 0x45, 0x00};
  const std::uint8_t long_form[] = {0x30, 0x82, 0x01, 0x00};
  const std::uint8_t context_tag[] = {0xA0, 0x03, 0x00};
  EXPECT_EQ(der_header_length(short_form, 3), 2);
  EXPECT_EQ(der_header_length(long_form, 4), 4);
  EXPECT_EQ(der_header_length(context_tag, 3), 0);
  EXPECT_EQ(der_header_length(short_form, 2), 0);
  EXPECT_EQ(der_header_length(nullptr, 3), 0);
}

struct TimeCase {
  const char* text;
  std::int64_t seconds;  // -1: the conversion fails
};

class Asn1Time : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Asn1Time, Converts) {
  ASN1_TIME* time = ASN1_TIME_new();
  ASSERT_EQ(ASN1_TIME_set_string(time, GetParam().text), 1);
  std::int64_t out = 0;
  const sigfile_result rc = asn1_time_to_time64(time, &out);
  if (GetParam().seconds < 0) {
    EXPECT_EQ(rc, SIGFILE_E_TIME);
  } else {
    EXPECT_EQ(rc, SIGFILE_OK);
    EXPECT_EQ(out, GetParam().seconds);
  }
  ASN1_TIME_free(time);
}

INSTANTIATE_TEST_SUITE_P(Cases, Asn1Time,
                         ::testing::Values(TimeCase{"700101000000Z", 0},
                                           TimeCase{"20000301000000Z", 951868800},
                                           TimeCase{"20000229235959Z", 951868799},
                                           TimeCase{"20111031000000Z", 1320019200},
                                           TimeCase{"19691231235959Z", -1},
                                           TimeCase{"30001231235959Z", 32535215999},
                                           TimeCase{"30010101000000Z", -1}));

TEST(FileHelpers, SizeOfMissingAndEmptyFiles) {
  ScratchFolder dir;
  EXPECT_EQ(file_get_size64((dir / "none").wstring().c_str()), -1);
  testing_support::WriteFile(dir / "empty", Bytes{});
  EXPECT_EQ(file_get_size64((dir / "empty").wstring().c_str()), 0);
  EXPECT_EQ(file_exists((dir / "empty").wstring().c_str()), 1);
  EXPECT_EQ(file_exists(L""), 0);
}

// A folder or a FIFO is no file to read: opening one fails at once (a FIFO without a writer
// would otherwise block the open), it has no size, and the digest has nothing to hash.
TEST(FileHelpers, OnlyRegularFilesAreOpened) {
  ScratchFolder dir;
  const auto fifo = dir / "fifo";
  testing_support::FifoTrap trap(fifo);
  testing_support::WriteFile(dir / "regular", Bytes{'x'});
  std::uint8_t* digest = nullptr;
  for (const std::wstring& path : {dir.Wide(), fifo.wstring()}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_EQ(unique_file(file_open_read(path.c_str())), nullptr);
    EXPECT_EQ(file_get_size64(path.c_str()), -1);
    EXPECT_EQ(file_compute_digest(path.c_str(), NID_sha256, &digest), SIGFILE_E_TRUNCATED);
  }
  EXPECT_FALSE(trap.Released()) << "a reader waited on the FIFO";
  EXPECT_NE(unique_file(file_open_read(dir.Wide("regular").c_str())), nullptr);
  EXPECT_EQ(file_get_size64(dir.Wide("regular").c_str()), 1);
  ASSERT_EQ(file_compute_digest(dir.Wide("regular").c_str(), NID_sha256, &digest), SIGFILE_OK);
  mem_free(digest);
}

}  // namespace
