// The PE handler on hand-made images (every header field under the test's control) and on the
// MinGW-built sample signed by osslsigncode.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include "pe_bytes.h"
#include "signcheck/digest.h"
#include "signcheck/pe_file.h"
#include "signcheck/sigfile.h"
#include "signcheck/spc_content.h"
#include "signing.h"

namespace {

using pebytes::Entry;
using pebytes::kPkcs7SignedData;
using pebytes::kX509Certificate;
using pebytes::PadTo8;
using pebytes::SetU32;
using testfiles::Bytes;
using testfiles::Cat;
using testfiles::DataPkcs7;
using testing_support::ScratchFolder;

constexpr std::size_t kPeAt = 0x80;

struct Image {
  bool plus = false;
  std::uint32_t rva_count = 16;
  std::size_t size = 0x400;
  std::uint32_t cert_offset = 0;
  std::uint32_t cert_size = 0;
  std::uint16_t magic = 0;  // 0: by plus
};

std::size_t OptionalAt() { return kPeAt + 24; }

// Headers are written in full and the image then cut to its size.
Bytes MakeImage(const Image& image) {
  Bytes b(std::max<std::size_t>(image.size, 0x200));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  b[0] = 'M';
  b[1] = 'Z';
  SetU32(b, 60, kPeAt);
  b[kPeAt] = 'P';
  b[kPeAt + 1] = 'E';
  b[kPeAt + 2] = 0;
  b[kPeAt + 3] = 0;
  const std::uint16_t magic = image.magic ? image.magic : (image.plus ? kPe32PlusMagic : kPe32Magic);
  b[OptionalAt()] = static_cast<std::uint8_t>(magic);
  b[OptionalAt() + 1] = static_cast<std::uint8_t>(magic >> 8);
  SetU32(b, OptionalAt() + (image.plus ? 108 : 92), image.rva_count);
  SetU32(b, OptionalAt() + (image.plus ? 144 : 128), image.cert_offset);
  SetU32(b, OptionalAt() + (image.plus ? 148 : 132), image.cert_size);
  b.resize(image.size);
  return b;
}

constexpr std::size_t kTableAt = 0x400;

// An image that ends with its certificate table, holding table, and then tail.
Bytes ImageWithTable(const Bytes& table, const Bytes& tail = {}) {
  Bytes image = MakeImage({.size = kTableAt,
                           .cert_offset = kTableAt,
                           .cert_size = static_cast<std::uint32_t>(table.size())});
  return Cat({image, table, tail});
}

class PeFile : public ::testing::Test {
 protected:
  std::wstring Write(const Bytes& b, const std::string& name = "x.exe") {
    const auto path = dir_ / name;
    testing_support::WriteFile(path, b);
    return path.wstring();
  }
  ScratchFolder dir_;
};

TEST_F(PeFile, RecognisesPe32AndPe32PlusFrom241Bytes) {
  EXPECT_EQ(pe_is_pe_file(Write(MakeImage({.size = 240})).c_str()), 0);
  EXPECT_EQ(pe_is_pe_file(Write(MakeImage({.size = 0x400})).c_str()), 1);
  EXPECT_EQ(pe_is_pe_file(Write(MakeImage({.plus = true})).c_str()), 1);
  EXPECT_EQ(pe_is_pe_file(Write(MakeImage({.magic = 0x107})).c_str()), 0);
  Bytes no_mz = MakeImage({});
  no_mz[0] = 'X';
  EXPECT_EQ(pe_is_pe_file(Write(no_mz).c_str()), 0);
  Bytes far_header = MakeImage({});
  SetU32(far_header, 60, 0x10000);
  EXPECT_EQ(pe_is_pe_file(Write(far_header).c_str()), 0);
}

TEST_F(PeFile, MagicOtherThanPeGivesFileType) {
  PKCS7* p7 = nullptr;
  EXPECT_EQ(pe_get_pkcs7(Write(MakeImage({.magic = 0x107})).c_str(), &p7), SIGFILE_E_FILE_TYPE);
  EXPECT_EQ(pe_verify_checksum(Write(MakeImage({.size = 240})).c_str()), SIGFILE_E_FILE_TYPE);
}

TEST_F(PeFile, CertificateTableEntryRules) {
  PKCS7* p7 = nullptr;
  EXPECT_EQ(pe_get_pkcs7(Write(MakeImage({.rva_count = 4, .cert_offset = 0x300, .cert_size = 16})).c_str(), &p7),
            SIGFILE_E_NOT_SIGNED);
  EXPECT_EQ(pe_get_pkcs7(Write(MakeImage({.cert_offset = 0, .cert_size = 16})).c_str(), &p7), SIGFILE_E_NOT_SIGNED);
  EXPECT_EQ(pe_get_pkcs7(Write(MakeImage({.cert_offset = 0x300, .cert_size = 0})).c_str(), &p7), SIGFILE_E_NOT_SIGNED);
  EXPECT_EQ(pe_get_pkcs7(Write(MakeImage({.cert_offset = 0x300, .cert_size = 0x101})).c_str(), &p7),
            SIGFILE_E_TRUNCATED);
  EXPECT_EQ(
      pe_get_pkcs7(Write(ImageWithTable(Entry(kPkcs7SignedData, Bytes(40, 0x30)))).c_str(), &p7),
      SIGFILE_E_NO_SIGNATURE);
}

// Every byte of the certificate table is the signature's entry or the zero padding that rounds it
// to 8 bytes: the directory entry that sizes the table is not hashed, so anything else there is
// signed by nobody.
TEST_F(PeFile, TheCertificateTableHoldsTheSignatureEntryAndZeroPaddingOnly) {
  const Bytes der = DataPkcs7(4);  // its entry is 29 bytes: 3 bytes of padding round it up
  const Bytes data(1024, 0x5A);
  const auto length = [&der](int change) {
    return static_cast<std::uint32_t>(8 + static_cast<int>(der.size()) + change);
  };
  const Bytes signature = PadTo8(Entry(kPkcs7SignedData, der));
  const struct {
    const char* label;
    Bytes table;
    sigfile_result expected;
  } cases[] = {
      {"entry_and_its_zero_padding", signature, SIGFILE_OK},
      {"entry_alone", Entry(kPkcs7SignedData, der), SIGFILE_OK},
      {"zero_padding_inside_the_entry", Entry(kPkcs7SignedData, Cat({der, Bytes(3, 0)})),
       SIGFILE_OK},
      {"padding_not_zero", Cat({Entry(kPkcs7SignedData, der), {0, 1, 0}}), SIGFILE_E_FILE_TYPE},
      {"zeros_past_the_padding", Cat({signature, Bytes(8, 0)}), SIGFILE_E_FILE_TYPE},
      {"data_after_the_entry", Cat({signature, data}), SIGFILE_E_FILE_TYPE},
      {"entry_after_the_signature", Cat({signature, Entry(kX509Certificate, data)}),
       SIGFILE_E_FILE_TYPE},
      {"entry_before_the_signature", Cat({Entry(kX509Certificate, data), signature}),
       SIGFILE_E_FILE_TYPE},
      {"second_signature_entry", Cat({signature, signature}), SIGFILE_E_FILE_TYPE},
      {"byte_after_the_der_in_the_entry", Entry(kPkcs7SignedData, Cat({der, {0, 0, 1}})),
       SIGFILE_E_FILE_TYPE},
      {"zeros_past_the_der_padding_in_the_entry", Entry(kPkcs7SignedData, Cat({der, Bytes(11, 0)})),
       SIGFILE_E_FILE_TYPE},
      {"data_after_the_der_in_the_entry", PadTo8(Entry(kPkcs7SignedData, Cat({der, data}))),
       SIGFILE_E_FILE_TYPE},
      // The DER's last byte lies after the entry, where only zero padding may be.
      {"length_short_of_the_der", PadTo8(Entry(kPkcs7SignedData, der, length(-1))),
       SIGFILE_E_FILE_TYPE},
      {"length_past_the_table", Entry(kPkcs7SignedData, der, length(8)), SIGFILE_E_FILE_TYPE},
      {"length_below_the_header", PadTo8(Entry(kPkcs7SignedData, der, 4)), SIGFILE_E_FILE_TYPE},
      {"length_zero", PadTo8(Entry(kPkcs7SignedData, der, 0)), SIGFILE_E_FILE_TYPE},
      {"revision_1_0", PadTo8(Entry(kPkcs7SignedData, der, {}, 0x0100)), SIGFILE_E_FILE_TYPE},
      {"signature_in_an_x509_entry", PadTo8(Entry(kX509Certificate, der)), SIGFILE_E_FILE_TYPE},
      {"table_shorter_than_an_entry_header", {8, 0, 0, 0}, SIGFILE_E_FILE_TYPE},
  };
  for (const auto& c : cases) {
    PKCS7* p7 = nullptr;
    EXPECT_EQ(pe_get_pkcs7(Write(ImageWithTable(c.table)).c_str(), &p7), c.expected) << c.label;
    PKCS7_free(p7);
  }
}

// Nothing may follow the certificate table but the zero padding that rounds it to 8 bytes: what
// follows it is signed by nobody.
TEST_F(PeFile, OnlyZeroPaddingMayFollowTheCertificateTable) {
  const Bytes content = DataPkcs7(4);  // the table is its 29-byte entry: 3 bytes of padding
  const struct {
    const char* label;
    Bytes tail;
    sigfile_result expected;
  } cases[] = {
      {"table_ends_the_file", {}, SIGFILE_OK},
      {"zero_padding", {0, 0, 0}, SIGFILE_OK},
      {"part_of_the_zero_padding", {0, 0}, SIGFILE_OK},
      {"padding_not_zero", {0, 1, 0}, SIGFILE_E_FILE_TYPE},
      {"more_than_the_padding", {0, 0, 0, 0}, SIGFILE_E_FILE_TYPE},
      {"appended_data", Bytes(4096, 0x5A), SIGFILE_E_FILE_TYPE},
  };
  for (const auto& c : cases) {
    PKCS7* p7 = nullptr;
    EXPECT_EQ(
        pe_get_pkcs7(Write(ImageWithTable(Entry(kPkcs7SignedData, content), c.tail)).c_str(), &p7),
        c.expected)
        << c.label;
    PKCS7_free(p7);
  }
}

TEST_F(PeFile, ChecksumRules) {
  Bytes image = MakeImage({});
  SetU32(image, pebytes::CheckSumAt(image), 0);
  EXPECT_EQ(pe_verify_checksum(Write(image).c_str()), SIGFILE_E_CHECKSUM);
  pebytes::FixChecksum(image);
  EXPECT_EQ(pe_verify_checksum(Write(image).c_str()), SIGFILE_OK);

  // Odd length: the last byte is left out of both the sum and the length.
  Bytes odd = MakeImage({.size = 0x401});
  pebytes::FixChecksum(odd);
  EXPECT_EQ(pe_verify_checksum(Write(odd).c_str()), SIGFILE_OK);
  odd.back() ^= 0xFF;
  EXPECT_EQ(pe_verify_checksum(Write(odd).c_str()), SIGFILE_OK);
}

TEST_F(PeFile, ChecksumOverManyBlocksMatchesTheWordByWordSum) {
  Bytes big = MakeImage({.size = kStreamBlock * 3 + 1234});
  pebytes::FixChecksum(big);
  EXPECT_EQ(pe_verify_checksum(Write(big).c_str()), SIGFILE_OK);
  Bytes zeros = MakeImage({.size = 0x400});
  std::fill(zeros.begin() + 0x200, zeros.end(), 0xFF);  // many 0xFFFF words: end-around carries
  pebytes::FixChecksum(zeros);
  EXPECT_EQ(pe_verify_checksum(Write(zeros).c_str()), SIGFILE_OK);
}

class PeDigest : public PeFile {
 protected:
  std::string Digest(const Bytes& image) {
    std::uint8_t* digest = nullptr;
    EXPECT_EQ(pe_compute_digest(Write(image).c_str(), NID_sha256, &digest), SIGFILE_OK);
    if (digest == nullptr) return {};
    char* hex = nullptr;
    EXPECT_EQ(digest_to_hex(NID_sha256, digest, &hex), SIGFILE_OK);
    std::string text(hex);
    mem_free(hex);
    mem_free(digest);
    return text;
  }
};

TEST_F(PeDigest, SkipsChecksumDirectoryEntryAndTable) {
  for (bool plus : {false, true}) {
    const Bytes image = MakeImage({.plus = plus, .size = 0x500, .cert_offset = 0x400, .cert_size = 0x100});
    const std::string base = Digest(image);
    const std::size_t dir = OptionalAt() + (plus ? 144 : 128);
    for (std::size_t at : {pebytes::CheckSumAt(image), pebytes::CheckSumAt(image) + 3, std::size_t{0x450}}) {
      Bytes changed = image;
      changed[at] ^= 0x40;
      EXPECT_EQ(Digest(changed), base) << "plus " << plus << " offset " << at;
    }
    for (std::size_t at : {std::size_t{2}, std::size_t{0x7F}, kPeAt + 4, pebytes::CheckSumAt(image) - 1,
                           pebytes::CheckSumAt(image) + 4, dir - 1, dir + 8, std::size_t{0x3FF}}) {
      Bytes changed = image;
      changed[at] ^= 0x40;
      EXPECT_NE(Digest(changed), base) << "plus " << plus << " offset " << at;
    }
  }
}

TEST_F(PeDigest, DirectoryEntrySizeIsNotHashed) {
  const Bytes image = MakeImage({.size = 0x500, .cert_offset = 0x400, .cert_size = 0x100});
  Bytes changed = image;
  SetU32(changed, OptionalAt() + 132, 0x80);
  EXPECT_EQ(Digest(changed), Digest(image));
}

TEST_F(PeDigest, NoTableHashesToTheEndAndATableInsideTheHeadersFails) {
  const Bytes unsigned_image = MakeImage({.size = 0x500});
  Bytes with_tail = unsigned_image;
  with_tail[0x4FF] ^= 1;
  EXPECT_NE(Digest(with_tail), Digest(unsigned_image));
  std::uint8_t* digest = nullptr;
  EXPECT_EQ(pe_compute_digest(Write(MakeImage({.cert_offset = 0x100, .cert_size = 8})).c_str(), NID_sha256, &digest),
            SIGFILE_E_ARGUMENT);
}

// The digest of the signed sample equals the one its signature carries.
TEST_F(PeDigest, MatchesTheSignedDigestOfARealSignature) {
  ASSERT_EQ(sigfile_init(), SIGFILE_OK);
  const auto signed_pe = dir_ / "signed.exe";
  ASSERT_EQ(signing::Sign("codesign", signing::SamplePe(), signed_pe, {"--hash", "sha512"}), "");
  PKCS7* p7 = nullptr;
  ASSERT_EQ(pe_get_pkcs7(signed_pe.wstring().c_str(), &p7), SIGFILE_OK);
  int id = 0, length = 0;
  std::uint8_t* signed_digest = nullptr;
  ASSERT_EQ(spc_get_message_digest(p7, &id, &signed_digest, &length), SIGFILE_OK);
  EXPECT_EQ(id, NID_sha512);
  std::uint8_t* computed = nullptr;
  ASSERT_EQ(pe_compute_digest(signed_pe.wstring().c_str(), id, &computed), SIGFILE_OK);
  EXPECT_EQ(Bytes(computed, computed + 64), Bytes(signed_digest, signed_digest + length));
  mem_free(computed);
  mem_free(signed_digest);
  PKCS7_free(p7);
}

}  // namespace
