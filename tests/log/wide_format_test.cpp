#include <gtest/gtest.h>

#include "Common/WideFormat.h"

namespace {

struct Translation {
  const wchar_t* format;
  const wchar_t* expected;
};

const Translation kTranslations[] = {
    {L"plain text", L"plain text"},
    {L"%s", L"%ls"},
    {L"[%s] %s", L"[%ls] %ls"},
    {L"%ls and %ws", L"%ls and %ls"},
    {L"%S and %hs", L"%s and %s"},
    {L"%lS", L"%ls"},
    {L"%c%C%hc%lc", L"%lc%c%c%lc"},
    {L"%-10.3s|", L"%-10.3ls|"},
    {L"%.*s", L"%.*ls"},
    {L"%d %05d %x %u %%s", L"%d %05d %x %u %%s"},
    {L"%I64d %I32u", L"%lld %u"},
    {L"%lu %lld %zu", L"%lu %lld %zu"},
    {L"100%", L"100%"},
};

TEST(WideFormatTest, TranslatesTheProgramsConventionToTheCLibrarys) {
  for (const Translation& t : kTranslations) {
    EXPECT_EQ(TranslateWideFormat(t.format), t.expected) << t.format;
  }
}

TEST(WideFormatTest, FormatsWideAndNarrowArguments) {
  wchar_t buffer[64];
  EXPECT_EQ(FormatWideTruncated(buffer, 64, L"<%s>, FILE(%s) LINE(%d)", L"FALSE", L"main", 627),
            29);
  EXPECT_STREQ(buffer, L"<FALSE>, FILE(main) LINE(627)");
  FormatWideTruncated(buffer, 64, L"%S|%ls|%c", "narrow", L"wide", L'\x3042');
  EXPECT_STREQ(buffer, L"narrow|wide|\x3042");
}

TEST(WideFormatTest, CutsAtTheCapacityAndTerminates) {
  wchar_t buffer[8];
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%s-%d", L"abcdefghij", 5), -1);
  EXPECT_STREQ(buffer, L"abcdefg");
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%s", L"abcdefg"), 7);
  EXPECT_STREQ(buffer, L"abcdefg");
}

TEST(WideFormatTest, MissingFormatGivesAnEmptyString) {
  wchar_t buffer[4] = {L'x', L'y', L'z', L'w'};
  EXPECT_EQ(FormatWideTruncated(buffer, 4, nullptr), -1);
  EXPECT_STREQ(buffer, L"");
}

}  // namespace
