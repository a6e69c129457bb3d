#include <gtest/gtest.h>

#include <cstring>

#include "Common/CabExtract.h"
#include "cab_builder.h"
#include "support/scratch/fifo.h"
#include "test_files.h"

namespace {

using testcab::Build;
using testcab::Bytes;
using testcab::CabFields;
using testing_support::ScratchFolder;

struct Outcome {
  int rc;
  std::uint32_t size;
  Bytes data;
};

Outcome Extract(const ScratchFolder& dir, const Bytes& cab, std::uint32_t capacity = 70000) {
  const auto path = dir / "x.cab";
  testing_support::WriteFile(path, cab);
  Bytes buffer(capacity + 1, 0);
  std::uint32_t size = capacity;
  const int rc = ExtractCabSingleFile(path.wstring().c_str(), buffer.data(), &size);
  buffer.resize(rc >= 0 ? size : 0);
  return {rc, size, buffer};
}

Bytes Filled(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

struct FormatCase {
  const char* label;
  void (*bend)(CabFields&);
  int expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

class CabFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CabFormat, ResultCode) {
  ScratchFolder dir;
  CabFields fields;
  GetParam().bend(fields);
  EXPECT_EQ(Extract(dir, Build(fields)).rc, GetParam().expected);
}

const FormatCase kFormatCases[] = {
    {"plain", [](CabFields&) {}, 4},
    {"signature", [](CabFields& s) { s.signature = "MSCE"; }, CAB_E_FORMAT},
    {"version_1_2", [](CabFields& s) { s.version = 0x0102; }, CAB_E_FORMAT},
    {"two_files", [](CabFields& s) { s.files = 2; }, CAB_E_FORMAT},
    {"two_folders", [](CabFields& s) { s.folders = 2; }, CAB_E_FORMAT},
    {"mszip", [](CabFields& s) { s.type_compress = 1; }, CAB_E_FORMAT},
    {"flags_prev_cabinet", [](CabFields& s) { s.flags = 1; }, CAB_E_FORMAT},
    {"flags_next_cabinet", [](CabFields& s) { s.flags = 2; }, CAB_E_FORMAT},
    {"flags_5", [](CabFields& s) { s.flags = 5; }, CAB_E_FORMAT},
    {"set_id", [](CabFields& s) { s.set_id = 1; }, CAB_E_FORMAT},
    {"i_cabinet", [](CabFields& s) { s.i_cabinet = 1; }, CAB_E_FORMAT},
    {"reserve_11", [](CabFields& s) { s.flags = 4; s.reserve_size = 11; }, CAB_E_FORMAT},
    {"reserve_12", [](CabFields& s) { s.flags = 4; s.reserve_size = 12; }, 4},
    {"reserve_60000", [](CabFields& s) { s.flags = 4; s.reserve_size = 60000; }, 4},
    {"reserve_60001", [](CabFields& s) { s.flags = 4; s.reserve_size = 60001; }, CAB_E_FORMAT},
    {"reserve_folder", [](CabFields& s) { s.flags = 4; s.reserve_folder = 1; }, CAB_E_FORMAT},
    {"reserve_data", [](CabFields& s) { s.flags = 4; s.reserve_data = 4; }, CAB_E_FORMAT},
    {"signed_trailer", [](CabFields& s) { s.flags = 4; s.trailer = 300; }, 4},
    {"signed_r2_differs", [](CabFields& s) { s.flags = 4; s.trailer = 30; s.r2_delta = 1; }, CAB_E_FORMAT},
    {"coff_files_off_by_one", [](CabFields& s) { s.coff_files_delta = 1; }, CAB_E_FORMAT},
    {"folder_start", [](CabFields& s) { s.folder_start = 1; }, CAB_E_FORMAT},
    {"i_folder", [](CabFields& s) { s.i_folder = 1; }, CAB_E_FORMAT},
    {"coff_cab_start_off_by_one", [](CabFields& s) { s.coff_cab_start_delta = 1; }, CAB_E_FORMAT},
    {"name_259", [](CabFields& s) { s.name.assign(259, 'n'); }, 4},
    {"name_260", [](CabFields& s) { s.name.assign(260, 'n'); }, CAB_E_OVERFLOW},
    {"checksum_zero", [](CabFields& s) { s.corrupt_checksum_to_zero = true; }, CAB_E_CHECKSUM},
    {"block_32768", [](CabFields& s) { s.blocks = {Filled(32768, 1)}; }, 32768},
    {"block_empty", [](CabFields& s) { s.blocks = {Bytes{}}; }, CAB_E_READ},
    {"file_size_plus_one", [](CabFields& s) { s.file_size_delta = 1; }, CAB_E_FORMAT},
    {"no_blocks_empty_file", [](CabFields& s) { s.blocks.clear(); }, 16},
};

INSTANTIATE_TEST_SUITE_P(Cases, CabFormat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(CabExtract, CopiesThreeBlocksAndReportsTheLast) {
  ScratchFolder dir;
  CabFields fields;
  fields.blocks = {Filled(32768, 1), Filled(32768, 2), Filled(100, 3)};
  const auto out = Extract(dir, Build(fields));
  ASSERT_EQ(out.rc, 100);
  ASSERT_EQ(out.size, 65636u);
  Bytes expected;
  for (const auto& b : fields.blocks) expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(out.data, expected);
}

TEST(CabExtract, BlockOf32769IsTooLong) {
  ScratchFolder dir;
  CabFields fields;
  fields.blocks = {Filled(10, 1)};
  testcab::Layout layout;
  Bytes cab = Build(fields, &layout);
  testcab::SetU16(cab, layout.first_block + 4, 32769);
  EXPECT_EQ(Extract(dir, cab).rc, CAB_E_OVERFLOW);
}

TEST(CabExtract, SizeOfFileMustMatchCabinetPlusTrailer) {
  ScratchFolder dir;
  CabFields plain;
  Bytes extra = Build(plain);
  extra.push_back(0);
  EXPECT_EQ(Extract(dir, extra).rc, CAB_E_FORMAT) << "unsigned cabinet with one extra byte";

  CabFields signed_fields;
  signed_fields.flags = 4;
  signed_fields.trailer = 40;
  Bytes longer = Build(signed_fields);
  longer.push_back(0);
  EXPECT_EQ(Extract(dir, longer).rc, CAB_E_FORMAT);
  Bytes shorter = Build(signed_fields);
  shorter.pop_back();
  EXPECT_EQ(Extract(dir, shorter).rc, CAB_E_FORMAT);
}

TEST(CabExtract, CapacityOneByteShortLeavesSizeUnchanged) {
  ScratchFolder dir;
  CabFields fields;
  fields.blocks = {Filled(500, 9)};
  const auto out = Extract(dir, Build(fields), 499);
  EXPECT_EQ(out.rc, CAB_E_OVERFLOW);
  EXPECT_EQ(out.size, 499u);
  EXPECT_EQ(Extract(dir, Build(fields), 500).rc, 500);
}

TEST(CabExtract, EveryTruncationFailsCleanly) {
  ScratchFolder dir;
  CabFields fields;
  fields.flags = 4;
  const Bytes cab = Build(fields);
  for (std::size_t n = 0; n < cab.size(); ++n) {
    const Bytes cut(cab.begin(), cab.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_LT(Extract(dir, cut).rc, 0) << "length " << n;
  }
}

TEST(CabExtract, MissingFileAndNullArguments) {
  ScratchFolder dir;
  std::uint8_t buffer[16];
  std::uint32_t size = sizeof buffer;
  const auto missing = (dir / "none.cab").wstring();
  EXPECT_EQ(ExtractCabSingleFile(missing.c_str(), buffer, &size), CAB_E_OPEN);
  EXPECT_EQ(ExtractCabSingleFile(missing.c_str(), buffer, nullptr), CAB_E_ARGUMENT);
  EXPECT_EQ(ExtractCabSingleFile(missing.c_str(), nullptr, &size), CAB_E_ARGUMENT);
  EXPECT_EQ(ExtractCabSingleFile(nullptr, buffer, &size), CAB_E_ARGUMENT);
}

TEST(CabExtract, AFolderOrAFifoCannotBeOpened) {
  ScratchFolder dir;
  testing_support::FifoTrap fifo(dir / "fifo.cab");
  std::uint8_t buffer[16];
  for (const auto& path : {dir.Path(), dir / "fifo.cab"}) {
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(ExtractCabSingleFile(path.wstring().c_str(), buffer, &size), CAB_E_OPEN) << path;
    EXPECT_EQ(size, sizeof buffer);
  }
  EXPECT_FALSE(fifo.Released()) << "the reader waited on the FIFO";
}

TEST(CabChecksum, PacksTheTailWithTheFirstByteHighest) {
  const std::uint8_t three[] = {1, 2, 3};
  EXPECT_EQ(CabChecksum(three, 3, 0), 0x010203u);
  const std::uint8_t five[] = {1, 0, 0, 0, 9};
  EXPECT_EQ(CabChecksum(five, 5, 0x10), 0x10u ^ 1u ^ 9u);
}

// gcab writes stored cabinets the way the maker's tools do; the reader must take them as they are.
TEST(CabExtract, ReadsCabinetsMadeByGcab) {
  ScratchFolder dir;
  const Bytes content = Filled(70000, 5);
  testing_support::WriteFile(dir / "payload.bin", content);
  std::string log;
  ASSERT_EQ(testfiles::Run("cd '" + dir.Path().string() + "' && gcab -c -n out.cab payload.bin", &log), 0)
      << log;
  Bytes buffer(80000);
  std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
  const int rc = ExtractCabSingleFile((dir / "out.cab").wstring().c_str(), buffer.data(), &size);
  ASSERT_GT(rc, 0);
  buffer.resize(size);
  EXPECT_EQ(buffer, content);
}

}  // namespace
