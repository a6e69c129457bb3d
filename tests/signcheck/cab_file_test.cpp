// The signed-cabinet handler on hand-made headers and on cabinets signed by osslsigncode.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include <optional>

#include "cab_builder.h"
#include "signcheck/cab_file.h"
#include "signcheck/digest.h"
#include "signcheck/sigfile.h"
#include "signing.h"

namespace {

using testfiles::Bytes;
using testfiles::Cat;
using testfiles::DataPkcs7;
using testcab::kCbCabinetAt;
using testcab::kSignatureLengthAt;
using testcab::kSignatureOffsetAt;
using testing_support::ScratchFolder;

// A one-file cabinet with the signed header reserve, then tail. The reserve places the signature
// area offset_change bytes from the cabinet's end, length bytes long (all of tail unless given).
Bytes CabWithSignatureArea(const Bytes& tail, std::int64_t offset_change = 0,
                           std::optional<std::uint32_t> length = {}) {
  testcab::CabFields fields;
  fields.flags = 4;
  fields.r2_delta = offset_change;
  Bytes cab = testcab::Build(fields);
  testcab::SetU32(cab, kSignatureLengthAt,
                  length.value_or(static_cast<std::uint32_t>(tail.size())));
  return Cat({cab, tail});
}

class CabFile : public ::testing::Test {
 protected:
  std::wstring Write(const Bytes& b) {
    const auto path = dir_ / "x.cab";
    testing_support::WriteFile(path, b);
    return path.wstring();
  }
  // A cabinet signed by osslsigncode, and its bytes.
  Bytes SignedCab() {
    const auto path = dir_ / "pemo.qzc";
    EXPECT_EQ(signing::MakeDigestFile(signing::SamplePe(), path), "");
    return testing_support::ReadBytes(path);
  }
  std::string Digest(const Bytes& cab) {
    std::uint8_t* digest = nullptr;
    const sigfile_result rc = cab_compute_digest(Write(cab).c_str(), NID_sha256, &digest);
    if (rc != SIGFILE_OK) return "error " + std::to_string(rc);
    char* hex = nullptr;
    digest_to_hex(NID_sha256, digest, &hex);
    std::string text(hex);
    mem_free(hex);
    mem_free(digest);
    return text;
  }
  ScratchFolder dir_;
};

TEST_F(CabFile, FiftyNineBytesAreNoCabinet) {
  Bytes short_file(59, 0);
  std::copy_n("MSCF", 4, short_file.begin());
  EXPECT_EQ(cab_is_cab_file(Write(short_file).c_str()), 0);
  filetype_handlers handlers{};
  EXPECT_EQ(filetype_select_handlers(Write(short_file).c_str(), &handlers), SIGFILE_E_FILE_TYPE);
}

TEST_F(CabFile, UnsignedCabinetsAreCabinetsWithoutSignature) {
  testcab::CabFields plain;
  const Bytes unsigned_cab = testcab::Build(plain);
  EXPECT_EQ(cab_is_cab_file(Write(unsigned_cab).c_str()), 1);
  PKCS7* p7 = nullptr;
  EXPECT_EQ(cab_get_pkcs7(Write(unsigned_cab).c_str(), &p7), SIGFILE_E_NOT_SIGNED);
  testcab::CabFields reserve24;
  reserve24.flags = 4;
  reserve24.reserve_size = 24;
  EXPECT_EQ(cab_get_pkcs7(Write(testcab::Build(reserve24)).c_str(), &p7), SIGFILE_E_NOT_SIGNED);
  EXPECT_EQ(cab_verify_checksum(Write(unsigned_cab).c_str()), SIGFILE_E_NO_CHECKSUM);
}

TEST_F(CabFile, SignatureLocationMustLieInTheFileAndDecode) {
  Bytes cab = SignedCab();
  PKCS7* p7 = nullptr;
  ASSERT_EQ(cab_get_pkcs7(Write(cab).c_str(), &p7), SIGFILE_OK);
  PKCS7_free(p7);
  Bytes past_end = cab;
  testcab::SetU32(past_end, 48, static_cast<std::uint32_t>(cab.size()));
  EXPECT_EQ(cab_get_pkcs7(Write(past_end).c_str(), &p7), SIGFILE_E_TRUNCATED);
  Bytes garbage = cab;
  const std::uint32_t at = static_cast<std::uint32_t>(garbage[44] | garbage[45] << 8 | garbage[46] << 16 | garbage[47] << 24);
  garbage[at] = 0x04;  // no longer a SEQUENCE
  EXPECT_EQ(cab_get_pkcs7(Write(garbage).c_str(), &p7), SIGFILE_E_NO_SIGNATURE);
}

// Every byte after the hashed cabinet is the signature's DER or the zero padding that rounds it to
// 8 bytes: the reserve's offset and length of the signature area are not hashed, so anything else
// there, or between the cabinet and the area, is signed by nobody.
TEST_F(CabFile, TheSignatureAreaHoldsTheSignatureAndZeroPaddingOnly) {
  const Bytes der = DataPkcs7(4);  // 21 bytes: 3 bytes of padding round it up
  const Bytes signature = Cat({der, Bytes(3, 0)});
  const Bytes data(1024, 0x5A);
  const auto size = [](const Bytes& b) { return static_cast<std::uint32_t>(b.size()); };
  const struct {
    const char* label;
    Bytes tail;
    std::int64_t offset_change;
    std::optional<std::uint32_t> length;
    sigfile_result expected;
  } cases[] = {
      {"signature_and_its_zero_padding", signature, 0, {}, SIGFILE_OK},
      {"signature_alone", der, 0, {}, SIGFILE_OK},
      {"part_of_the_zero_padding", Cat({der, Bytes(2, 0)}), 0, {}, SIGFILE_OK},
      {"padding_not_zero", Cat({der, {0, 1, 0}}), 0, {}, SIGFILE_E_FILE_TYPE},
      {"zeros_past_the_padding", Cat({signature, Bytes(8, 0)}), 0, {}, SIGFILE_E_FILE_TYPE},
      {"data_after_the_signature", Cat({signature, data}), 0, {}, SIGFILE_E_FILE_TYPE},
      {"second_signature", Cat({signature, signature}), 0, {}, SIGFILE_E_FILE_TYPE},
      {"data_after_the_area", Cat({signature, data}), 0, size(signature), SIGFILE_E_FILE_TYPE},
      {"zero_padding_after_the_area", signature, 0, size(der), SIGFILE_E_FILE_TYPE},
      {"length_short_of_the_der", signature, 0, size(der) - 1, SIGFILE_E_FILE_TYPE},
      {"length_zero_before_the_signature", signature, 0, 0, SIGFILE_E_FILE_TYPE},
      {"gap_before_the_area", Cat({data, signature}), size(data), size(signature),
       SIGFILE_E_FILE_TYPE},
      // The area would start 8 bytes inside the hashed cabinet.
      {"area_overlapping_the_cabinet", signature, -8, size(signature) + 8, SIGFILE_E_FILE_TYPE},
      {"length_past_the_file", signature, 0, size(signature) + 1, SIGFILE_E_TRUNCATED},
      {"offset_past_the_file", signature, size(signature) + 1, 0, SIGFILE_E_TRUNCATED},
      // An area that is empty and ends the file holds no signature.
      {"length_zero_at_the_end", {}, 0, 0, SIGFILE_E_NO_SIGNATURE},
  };
  for (const auto& c : cases) {
    PKCS7* p7 = nullptr;
    EXPECT_EQ(
        cab_get_pkcs7(Write(CabWithSignatureArea(c.tail, c.offset_change, c.length)).c_str(), &p7),
        c.expected)
        << c.label;
    PKCS7_free(p7);
  }
}

// A cabinet that ends inside its own header would have its signature area overlap the header's
// hashed fields.
TEST_F(CabFile, TheSignatureAreaStartsAfterTheHeader) {
  const Bytes cab = CabWithSignatureArea(Cat({DataPkcs7(4), Bytes(3, 0)}));
  for (const std::uint32_t end : {0u, 40u, 56u}) {
    Bytes changed = cab;
    testcab::SetU32(changed, kCbCabinetAt, end);
    testcab::SetU32(changed, kSignatureOffsetAt, end);
    testcab::SetU32(changed, kSignatureLengthAt, static_cast<std::uint32_t>(changed.size() - end));
    PKCS7* p7 = nullptr;
    EXPECT_EQ(cab_get_pkcs7(Write(changed).c_str(), &p7), SIGFILE_E_FILE_TYPE) << "at " << end;
    PKCS7_free(p7);
  }
}

TEST_F(CabFile, DigestCoversExactlyTheSignedRanges) {
  const Bytes cab = SignedCab();
  const std::string base = Digest(cab);
  const std::uint32_t cb_cabinet = static_cast<std::uint32_t>(cab[8] | cab[9] << 8 | cab[10] << 16 | cab[11] << 24);
  for (std::size_t at : {4u, 7u, 34u, 35u, 38u, 39u, 40u, 52u, 55u}) {
    Bytes changed = cab;
    changed[at] ^= 0x11;
    EXPECT_EQ(Digest(changed), base) << "offset " << at;
  }
  for (std::size_t at : {std::size_t{cb_cabinet}, cab.size() - 1}) {
    Bytes changed = cab;
    changed[at] ^= 0x11;
    EXPECT_EQ(Digest(changed), base) << "offset " << at;
  }
  for (std::size_t at : {12u, 24u, 33u, 56u, 59u, 60u}) {
    Bytes changed = cab;
    changed[at] ^= 0x11;
    EXPECT_NE(Digest(changed), base) << "offset " << at;
  }
  Bytes last = cab;
  last[cb_cabinet - 1] ^= 0x11;
  EXPECT_NE(Digest(last), base);
}

TEST_F(CabFile, CabinetOfSixtyBytesIsNotReady) {
  Bytes cab = SignedCab();
  testcab::SetU32(cab, 8, 60);
  std::uint8_t* digest = nullptr;
  EXPECT_EQ(cab_compute_digest(Write(cab).c_str(), NID_sha256, &digest), SIGFILE_E_NOT_READY);
}

}  // namespace
