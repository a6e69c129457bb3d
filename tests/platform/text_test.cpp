#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch/locale.h"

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

struct NativePathCase {
  const char* name;
  std::string native;
  std::wstring wide;
};

class NativePath : public testing::TestWithParam<NativePathCase> {};

// A file name is bytes: each byte of a malformed sequence stands as U+DC80 + (byte - 0x80) and
// comes back as that byte; UTF-8 converts as text does.
TEST_P(NativePath, KeepsEveryByte) {
  const NativePathCase& c = GetParam();
  EXPECT_EQ(platform::FromNativePath(c.native), c.wide);
  std::string back;
  ASSERT_TRUE(platform::ToNativePath(c.wide, back));
  EXPECT_EQ(back, c.native);
}

INSTANTIATE_TEST_SUITE_P(
    Text, NativePath,
    testing::Values(
        NativePathCase{"utf8", "/opt/\xE8\xA8\xAD\xE5\xAE\x9A/a.cfg", L"/opt/\u8A2D\u5B9A/a.cfg"},
        NativePathCase{"latin1", "other\xFF.cfg", L"other\xDCFF.cfg"},
        NativePathCase{"replacement_character", "other\xEF\xBF\xBD.cfg", L"other\uFFFD.cfg"},
        NativePathCase{"cut_short", "a\xC3", L"a\xDCC3"},
        NativePathCase{"overlong", "\xC0\xAF", L"\xDCC0\xDCAF"},
        NativePathCase{"encoded_surrogate", "\xED\xB3\xBF", L"\xDCED\xDCB3\xDCBF"},
        NativePathCase{"stray_continuation", "\x80/x", L"\xDC80/x"}),
    [](const auto& p) { return std::string(p.param.name); });

// What no file name can hold is refused, never written as some other name.
TEST(Text, NativePathRefusesWhatNoFileNameHolds) {
  const std::wstring refused[] = {
      std::wstring(L"a\0b", 3),                                   // would end the name early
      {L'a', static_cast<wchar_t>(0xD800)},                      // a surrogate of no byte
      {static_cast<wchar_t>(0xDC7F)},                            // below the escaped bytes
      {static_cast<wchar_t>(0x110000)},                          // no code point
      {static_cast<wchar_t>(0xDCC3), static_cast<wchar_t>(0xDCA9)},  // reads as UTF-8 "\u00E9"
  };
  for (const std::wstring& path : refused) {
    std::string native = "untouched";
    EXPECT_FALSE(platform::ToNativePath(path, native)) << path.size();
    EXPECT_EQ(native, "untouched");
  }
}

TEST(Text, Utf16UsesSurrogatePairsAboveTheBasicPlane) {
  EXPECT_EQ(platform::ToUtf16(L"A\U0001F512"), (std::u16string{u'A', 0xD83D, 0xDD12}));
  EXPECT_EQ(platform::FromUtf16(std::u16string{u'A', 0xD83D, 0xDD12}), L"A\U0001F512");
  EXPECT_EQ(platform::FromUtf16(std::u16string{0xDC00, u'x'}), L"\uFFFDx");
}

// Converting into a caller's buffer, piece by piece, gives what the whole conversion gives and
// never splits a character.
TEST(Text, ConversionIntoABufferMatchesTheWholeConversionAtEveryBufferSize) {
  const std::wstring wide{L'a', L'\u00E4', L'\u3042', L'\U0001F512', static_cast<wchar_t>(0xD800),
                          static_cast<wchar_t>(0x110000), L'z'};
  const std::string utf8 = std::string("a\xC3\xA4\xE3\x81\x82\xF0\x9F\x94\x92") +
                           "\xC3\xE3\x81\xFF\xC0\xAFz";  // cut short, bad bytes, overlong
  EXPECT_EQ(platform::Utf8Length(wide), platform::ToUtf8(wide).size());
  for (std::size_t size = 4; size <= 16; ++size) {
    SCOPED_TRACE(size);
    std::string bytes;
    for (std::wstring_view rest = wide; !rest.empty();) {
      std::string piece(size, '\0');
      std::size_t consumed = 0;
      const std::size_t written = platform::ToUtf8Into(rest, piece, &consumed);
      ASSERT_GT(consumed, 0u);
      bytes += piece.substr(0, written);
      rest.remove_prefix(consumed);
    }
    EXPECT_EQ(bytes, platform::ToUtf8(wide));
  }
  for (std::size_t size = 1; size <= 4; ++size) {
    SCOPED_TRACE(size);
    std::wstring characters;
    for (std::string_view rest = utf8; !rest.empty();) {
      std::wstring piece(size, L'\0');
      std::size_t consumed = 0;
      const std::size_t written = platform::FromUtf8Into(rest, piece, &consumed);
      ASSERT_GT(consumed, 0u);
      characters += piece.substr(0, written);
      rest.remove_prefix(consumed);
    }
    EXPECT_EQ(characters, platform::FromUtf8(utf8));
  }
}

TEST(Text, ConversionIntoABufferStopsBeforeACharacterThatDoesNotFit) {
  char bytes[5];
  std::size_t consumed = 0;
  EXPECT_EQ(platform::ToUtf8Into(L"a\u3042\u3044", bytes, &consumed), 4u);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(platform::ToUtf8Into(L"\U0001F512", std::span(bytes, 3), &consumed), 0u);
  EXPECT_EQ(consumed, 0u);
  wchar_t characters[2];
  EXPECT_EQ(platform::FromUtf8Into("\xE3\x81\x82" "bc", characters, &consumed), 2u);
  EXPECT_EQ(consumed, 4u);
}

struct FoldCase {
  const char* name;
  std::wstring upper;
  std::wstring lower;
};

class CaseFolding : public testing::TestWithParam<FoldCase> {};

// The same in every locale: the program runs in the user's, the deployer's tools in "C".
TEST_P(CaseFolding, FoldsBothCasesAlikeInEveryLocale) {
  testing_support::ScopedLocale locales;
  for (const char* locale : testing_support::kTestLocales) {
    ASSERT_TRUE(locales.Set(locale)) << locale;
    EXPECT_EQ(platform::FoldCase(GetParam().upper), platform::FoldCase(GetParam().lower)) << locale;
    EXPECT_EQ(platform::FoldCase(GetParam().upper), GetParam().lower) << locale;
    EXPECT_TRUE(platform::EqualsIgnoringCase(GetParam().upper, GetParam().lower)) << locale;
  }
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
  testing_support::ScopedLocale locales;
  for (const char* locale : testing_support::kTestLocales) {
    ASSERT_TRUE(locales.Set(locale)) << locale;
    EXPECT_TRUE(platform::EqualsIgnoringAsciiCase(L"HTTPS", L"https")) << locale;
    EXPECT_TRUE(platform::EqualsIgnoringAsciiCase(L".Dll", L".dll")) << locale;
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(L"\u00C4", L"\u00E4")) << locale;
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(L"\uFF21", L"\uFF41")) << locale;
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(L"[", L"{")) << locale;  // 0x5B is no letter
    EXPECT_FALSE(platform::EqualsIgnoringAsciiCase(L"http", L"https")) << locale;
    EXPECT_EQ(platform::AsciiLowercase("DigiCert \xC3\x84[{"), "digicert \xC3\x84[{") << locale;
    EXPECT_EQ(platform::AsciiLowercase("WINTRUST.DLL \xC3\x84@"), "wintrust.dll \xC3\x84@") << locale;
  }
}

TEST(Text, FoldingKeepsWhatIsNoCodePoint) {
  const std::wstring odd{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'A'};
  EXPECT_EQ(platform::FoldCase(odd),
            (std::wstring{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'a'}));
}

struct Utf8CheckCase {
  const char* name;
  std::string text;
  bool utf8;
};

class Utf8Check : public testing::TestWithParam<Utf8CheckCase> {};

// The check answers what the round trip through wide text says, also across the pieces it works
// in (256 characters at a time).
TEST_P(Utf8Check, AgreesWithTheRoundTrip) {
  const Utf8CheckCase& c = GetParam();
  EXPECT_EQ(platform::IsUtf8(c.text), c.utf8);
  EXPECT_EQ(platform::ToUtf8(platform::FromUtf8(c.text)) == c.text, c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Text, Utf8Check,
    testing::Values(Utf8CheckCase{"empty", "", true}, Utf8CheckCase{"ascii", "master_url", true},
                    Utf8CheckCase{"japanese", "\xE8\xA8\xAD\xE5\xAE\x9A", true},
                    Utf8CheckCase{"replacement_character", "\xEF\xBF\xBD", true},
                    Utf8CheckCase{"stray_continuation", "a\x80", false},
                    Utf8CheckCase{"overlong", "\xC0\xAF", false},
                    Utf8CheckCase{"surrogate", "\xED\xA0\x80", false},
                    Utf8CheckCase{"cut_short", "\xE8\xA8", false},
                    Utf8CheckCase{"long_with_a_split_character",
                                  std::string(255, 'a') + "\xE8\xA8\xAD" + std::string(300, 'b'), true},
                    Utf8CheckCase{"long_with_a_bad_byte_late", std::string(600, 'a') + "\xFF", false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
