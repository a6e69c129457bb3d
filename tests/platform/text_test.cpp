#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::wstring wide;
};

class Utf8RoundTrip : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8RoundTrip, ConvertsBothWays) {
  EXPECT_EQ(platform::FromUtf8(GetParam().utf8), GetParam().wide);
  EXPECT_EQ(platform::ToUtf8(GetParam().wide), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Text, Utf8RoundTrip,
    testing::Values(Utf8Case{"empty", "", L""}, Utf8Case{"ascii", "master_url", L"master_url"},
                    Utf8Case{"japanese", "\xE3\x83\x97\xE3\x83\xAD\xE3\x82\xAD\xE3\x82\xB7",
                             L"\u30D7\u30ED\u30AD\u30B7"},
                    Utf8Case{"astral", "\xF0\x9F\x94\x92", L"\U0001F512"},
                    Utf8Case{"embedded_nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Text, MalformedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(platform::FromUtf8("a\xC3"), L"a\uFFFD");                  // cut short
  EXPECT_EQ(platform::FromUtf8("\xC0\xAF"), L"\uFFFD\uFFFD");          // overlong
  EXPECT_EQ(platform::FromUtf8("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
  EXPECT_EQ(platform::FromUtf8("\xFF"), L"\uFFFD");
}

TEST(Text, Utf16UsesSurrogatePairsAboveTheBasicPlane) {
  EXPECT_EQ(platform::ToUtf16(L"A\U0001F512"), (std::u16string{u'A', 0xD83D, 0xDD12}));
  EXPECT_EQ(platform::FromUtf16(std::u16string{u'A', 0xD83D, 0xDD12}), L"A\U0001F512");
  EXPECT_EQ(platform::FromUtf16(std::u16string{0xDC00, u'x'}), L"\uFFFDx");
}

struct FoldCase {
  const char* name;
  std::wstring upper;
  std::wstring lower;
};

class CaseFolding : public testing::TestWithParam<FoldCase> {};

// The same in every locale: the program runs in the user's, the deployer's tools in "C".
TEST_P(CaseFolding, FoldsBothCasesAlikeInEveryLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    EXPECT_EQ(platform::FoldCase(GetParam().upper), platform::FoldCase(GetParam().lower)) << locale;
    EXPECT_EQ(platform::FoldCase(GetParam().upper), GetParam().lower) << locale;
    EXPECT_TRUE(platform::EqualsIgnoringCase(GetParam().upper, GetParam().lower)) << locale;
  }
  std::setlocale(LC_ALL, before.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Text, CaseFolding,
    testing::Values(FoldCase{"ascii", L"SETUP.EXE", L"setup.exe"},
                    FoldCase{"latin", L"\u00C4.EXE", L"\u00E4.exe"},
                    FoldCase{"greek_final_sigma", L"\u03A3\u03C2", L"\u03C3\u03C3"},
                    FoldCase{"fullwidth", L"\uFF21", L"\uFF41"},
                    FoldCase{"astral", L"\U00010400", L"\U00010428"},
                    FoldCase{"uncased_stays", L"\u30BB\u30C3\u30C8 1_", L"\u30BB\u30C3\u30C8 1_"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Text, OtherLettersOrLengthsAreNotEqualIgnoringCase) {
  EXPECT_FALSE(platform::EqualsIgnoringCase(L"setup", L"setup.exe"));
  EXPECT_FALSE(platform::EqualsIgnoringCase(L"\u00C4", L"A"));
  EXPECT_FALSE(platform::EqualsIgnoringCase(L"\u3042", L"\u30A2"));  // hiragana is not katakana
  EXPECT_TRUE(platform::EqualsIgnoringCase(L"", L""));
}

// What is ASCII by definition folds A to Z only, in every locale.
TEST(Text, AsciiComparisonFoldsOnlyAToZ) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    EXPECT_TRUE(platform::EqualsIgnoringAsciiCase(L"HTTPS", L"https")) << locale;
    EXPECT_TRUE(platform::EqualsIgnoringAsciiCase(L".Dll", L".dll")) << locale;
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(L"\u00C4", L"\u00E4")) << locale;
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(L"\uFF21", L"\uFF41")) << locale;
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(L"[", L"{")) << locale;  // 0x5B is no letter
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(L"http", L"https")) << locale;
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(Text, FoldingKeepsWhatIsNoCodePoint) {
  const std::wstring odd{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'A'};
  EXPECT_EQ(platform::FoldCase(odd),
            (std::wstring{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'a'}));
}

}  // namespace
