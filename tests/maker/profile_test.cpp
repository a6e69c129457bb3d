// The profile file format of the profile library stand-in.
#include "maker/TvkI2/profile.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch/locale.h"

namespace {

using tvki2::Profile;

TEST(ProfileFile, FindsValuesWithoutRegardToCase) {
  const Profile p = Profile::Parse(
      "\xEF\xBB\xBF; product data\r\n"
      "stray=before any section\r\n"
      "[INFO]\r\n"
      "  ProductKeyPath =  /opt/Tervik/keys  \r\n"
      "Quoted=\"  spaced  \"\r\n"
      "Single='x'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "no equals sign\r\n"
      "[ other ]\n"
      "key=other value\n"
      "Name=\xE8\xA3\xBD\xE5\x93\x81\n");
  ASSERT_NE(p.Find(L"info", L"productkeypath"), nullptr);
  EXPECT_EQ(*p.Find(L"info", L"productkeypath"), L"/opt/Tervik/keys");
  EXPECT_EQ(*p.Find(L"INFO", L"Quoted"), L"  spaced  ");
  EXPECT_EQ(*p.Find(L"INFO", L"Single"), L"x");
  EXPECT_EQ(*p.Find(L"INFO", L"Half"), L"\"open");
  EXPECT_EQ(*p.Find(L"INFO", L"Empty"), L"");
  EXPECT_EQ(*p.Find(L"Other", L"KEY"), L"other value");
  EXPECT_EQ(*p.Find(L"other", L"name"), L"\u88FD\u54C1");
  EXPECT_EQ(p.Find(L"INFO", L"stray"), nullptr);
  EXPECT_EQ(p.Find(L"INFO", L"missing"), nullptr);
  EXPECT_EQ(p.Find(L"missing", L"key"), nullptr);
  EXPECT_EQ(p.SectionNames(), (std::vector<std::wstring>{L"INFO", L"other"}));
  EXPECT_EQ(p.KeyNames(L"info"),
            (std::vector<std::wstring>{L"ProductKeyPath", L"Quoted", L"Single", L"Half", L"Empty"}));
}

// The program runs in the user's locale, the tools in "C": names match alike in both.
TEST(ProfileFile, NonAsciiNamesMatchWithoutRegardToCaseInEveryLocale) {
  const Profile p = Profile::Parse("[\xC3\x84RA]\n\xC3\x96L=1\n");  // [ÄRA] ÖL=1
  testing_support::ScopedLocale locales;
  for (const char* locale : testing_support::kTestLocales) {
    ASSERT_TRUE(locales.Set(locale)) << locale;
    const std::wstring* value = p.Find(L"\u00E4ra", L"\u00F6l");
    ASSERT_NE(value, nullptr) << locale;
    EXPECT_EQ(*value, L"1") << locale;
  }
}

TEST(ProfileFile, FirstSectionAndFirstKeyCount) {
  const Profile p = Profile::Parse("[a]\nk=1\nK=2\n[A]\nk=3\nj=4\n");
  EXPECT_EQ(*p.Find(L"a", L"k"), L"1");
  EXPECT_EQ(p.Find(L"a", L"j"), nullptr);
  EXPECT_EQ(p.SectionNames(), std::vector<std::wstring>{L"a"});
}

TEST(ProfileFile, CopyStringCutsToTheBuffer) {
  wchar_t out[5];
  EXPECT_EQ(tvki2::CopyString(L"abc", out, 5), 3u);
  EXPECT_STREQ(out, L"abc");
  EXPECT_EQ(tvki2::CopyString(L"abcdef", out, 5), 4u);
  EXPECT_STREQ(out, L"abcd");
  EXPECT_EQ(tvki2::CopyString(L"abc", out, 1), 0u);
  EXPECT_STREQ(out, L"");
  EXPECT_EQ(tvki2::CopyString(L"abc", nullptr, 5), 0u);
}

TEST(ProfileFile, CopyNameListEndsInTwoTerminators) {
  wchar_t out[16];
  EXPECT_EQ(tvki2::CopyNameList({L"ab", L"cd"}, out, 16), 6u);
  EXPECT_EQ(std::wstring(out, 7), std::wstring(L"ab\0cd\0\0", 7));

  std::fill(std::begin(out), std::end(out), L'x');
  EXPECT_EQ(tvki2::CopyNameList({L"ab", L"cd"}, out, 5), 3u);
  EXPECT_EQ(std::wstring(out, 5), std::wstring(L"ab\0c\0", 5).substr(0, 3) + std::wstring(2, L'\0'));

  EXPECT_EQ(tvki2::CopyNameList({}, out, 16), 0u);
  EXPECT_EQ(std::wstring(out, 2), std::wstring(2, L'\0'));
}

}  // namespace
