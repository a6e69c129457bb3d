#include "maker/D4ODEZ/update_info.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kHeader = "TVKUI 1\nproduct QVS\n";

TEST(UpdateInfoFormat, ReadsEveryFieldOfAFileLine) {
  const auto info = tvkui::Parse(kHeader + "Setup.exe\t4294967295\tDEADbeef\t00000001\t1\t1\n");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->product, "QVS");
  ASSERT_EQ(info->files.size(), 1u);
  const tvkui::FileEntry& f = info->files[0];
  EXPECT_EQ(f.name, "Setup.exe");
  EXPECT_EQ(f.size, 4294967295u);
  EXPECT_EQ(f.crc, 0xDEADBEEFu);
  EXPECT_EQ(f.alt_crc, 1u);
  EXPECT_TRUE(f.use_alt_crc);
  EXPECT_TRUE(f.skip);
}

TEST(UpdateInfoFormat, FormatIsReadBackUnchanged) {
  tvkui::UpdateInfo info;
  info.product = "QVS";
  info.files = {{"a b.exe", 0, 0, 0, false, false},
                {"\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88.exe", 12, 0x0000ABCD, 0xFFFFFFFF, true, false},
                {"a b.exe", 7, 1, 2, false, true}};
  const std::string text = tvkui::Format(info);
  EXPECT_EQ(tvkui::Parse(text), info);
}

TEST(UpdateInfoFormat, AcceptsCrLfCommentsBlankLinesAndAByteOrderMark) {
  const auto info = tvkui::Parse(
      "\xEF\xBB\xBFTVKUI 1\r\n# made by hand\r\n\r\nproduct QVS\r\n\r\n# files\r\n"
      "a.exe\t1\t00000000\t00000000\t0\t0\r\nb.exe\t2\t00000000\t00000000\t0\t0");
  ASSERT_TRUE(info);
  ASSERT_EQ(info->files.size(), 2u);
  EXPECT_EQ(info->files[0].name, "a.exe");
  EXPECT_EQ(info->files[1].name, "b.exe");
}

struct UnreadableCase {
  const char* name;
  std::string text;
};

class UnreadableUpdateInfo : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableUpdateInfo, GivesNothing) { EXPECT_FALSE(tvkui::Parse(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(
    UpdateInfoFormat, UnreadableUpdateInfo,
    testing::Values(UnreadableCase{"empty", ""},
                    UnreadableCase{"other_version", "TVKUI 2\nproduct QVS\n"},
                    UnreadableCase{"no_magic", "product QVS\n"},
                    UnreadableCase{"magic_with_space", "TVKUI 1 \nproduct QVS\n"},
                    UnreadableCase{"no_product", "TVKUI 1\n"},
                    UnreadableCase{"record_before_product",
                                   "TVKUI 1\na.exe\t1\t00000000\t00000000\t0\t0\nproduct QVS\n"},
                    UnreadableCase{"empty_product", "TVKUI 1\nproduct \n"},
                    UnreadableCase{"product_with_space", "TVKUI 1\nproduct Q V\n"},
                    UnreadableCase{"binary", std::string("\0\xFF\x01TVKUI 1", 10)},
                    UnreadableCase{"too_large", kHeader + std::string(tvkui::kMaxFileBytes, '#')}),
    [](const auto& p) { return std::string(p.param.name); });

class DroppedFileLine : public testing::TestWithParam<UnreadableCase> {};

// A bad line is dropped; the good lines around it stay.
TEST_P(DroppedFileLine, KeepsTheOtherLines) {
  const std::string good = "good.exe\t1\t00000000\t00000000\t0\t0\n";
  const auto info = tvkui::Parse(kHeader + good + GetParam().text + "\n" + good);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->files.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    UpdateInfoFormat, DroppedFileLine,
    testing::Values(
        UnreadableCase{"five_fields", "a.exe\t1\t00000000\t00000000\t0"},
        UnreadableCase{"seven_fields", "a.exe\t1\t00000000\t00000000\t0\t0\t0"},
        UnreadableCase{"spaces_for_tabs", "a.exe 1 00000000 00000000 0 0"},
        UnreadableCase{"empty_name", "\t1\t00000000\t00000000\t0\t0"},
        UnreadableCase{"name_with_folder", "d/a.exe\t1\t00000000\t00000000\t0\t0"},
        UnreadableCase{"name_with_backslash", "d\\a.exe\t1\t00000000\t00000000\t0\t0"},
        UnreadableCase{"dot_dot", "..\t1\t00000000\t00000000\t0\t0"},
        UnreadableCase{"control_character", "a\x01.exe\t1\t00000000\t00000000\t0\t0"},
        UnreadableCase{"name_too_long", std::string(276, 'n') + "\t1\t00000000\t00000000\t0\t0"},
        UnreadableCase{"size_too_large", "a.exe\t4294967296\t00000000\t00000000\t0\t0"},
        UnreadableCase{"negative_size", "a.exe\t-1\t00000000\t00000000\t0\t0"},
        UnreadableCase{"size_with_sign", "a.exe\t+1\t00000000\t00000000\t0\t0"},
        UnreadableCase{"empty_size", "a.exe\t\t00000000\t00000000\t0\t0"},
        UnreadableCase{"short_crc", "a.exe\t1\t0000000\t00000000\t0\t0"},
        UnreadableCase{"long_crc", "a.exe\t1\t000000000\t00000000\t0\t0"},
        UnreadableCase{"crc_not_hex", "a.exe\t1\t0000000g\t00000000\t0\t0"},
        UnreadableCase{"crc_with_prefix", "a.exe\t1\t0x000000\t00000000\t0\t0"},
        UnreadableCase{"flag_two", "a.exe\t1\t00000000\t00000000\t2\t0"},
        UnreadableCase{"skip_two", "a.exe\t1\t00000000\t00000000\t0\t2"},
        UnreadableCase{"skip_empty", "a.exe\t1\t00000000\t00000000\t0\t"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UpdateInfoFormat, NamesAtTheLengthLimitAreKept) {
  const std::string name(tvkui::kMaxNameBytes, 'n');
  const auto info = tvkui::Parse(kHeader + name + "\t1\t00000000\t00000000\t0\t0\n");
  ASSERT_TRUE(info);
  ASSERT_EQ(info->files.size(), 1u);
  EXPECT_EQ(info->files[0].name, name);
}

TEST(UpdateInfoFormat, StopsAtTheRecordLimit) {
  std::string text = kHeader;
  for (std::size_t i = 0; i < tvkui::kMaxRecords + 5; ++i) {
    text += "f" + std::to_string(i) + "\t1\t00000000\t00000000\t0\t0\n";
  }
  const auto info = tvkui::Parse(text);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->files.size(), tvkui::kMaxRecords);
}

}  // namespace
