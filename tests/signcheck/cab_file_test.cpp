// The signed-cabinet handler on hand-made headers and on cabinets signed by osslsigncode.
#include <gtest/gtest.h>

#include <openssl/obj_mac.h>

#include "cab_builder.h"
#include "signcheck/cab_file.h"
#include "signcheck/digest.h"
#include "signcheck/sigfile.h"
#include "signing.h"

namespace {

using testfiles::Bytes;
using testing_support::ScratchFolder;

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
