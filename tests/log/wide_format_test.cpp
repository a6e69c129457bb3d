#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "Common/WideFormat.h"

namespace {

// What one call formats, given a buffer of 128 characters.
struct FormatCase {
  const wchar_t* expected;
  std::function<int(wchar_t*)> call;
};

const FormatCase kConventions[] = {
    {L"plain text", [](wchar_t* b) { return FormatWideTruncated(b, 128, L"plain text"); }},
    // "%s" and "%c" are wide; "%S", "%hs", "%C" and "%hc" narrow; "l" and "w" say wide.
    {L"[wide] narrow|narrow", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"[%s] %S|%hs", L"wide", "narrow", "narrow");
     }},
    {L"a b c", [](wchar_t* b) { return FormatWideTruncated(b, 128, L"%ls %ws %lS", L"a", L"b", L"c"); }},
    {L"\x3042xy\x3044", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"%c%C%hc%lc", L'\x3042', 'x', 'y', L'\x3044');
     }},
    {L"       abc|ab   |", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"%10.3s|%-5.2S|", L"abcdef", "abcdef");
     }},
    {L"abc|  x|", [](wchar_t* b) { return FormatWideTruncated(b, 128, L"%.*s|%*S|", 3, L"abcdef", 3, "x"); }},
    {L"x  |", [](wchar_t* b) { return FormatWideTruncated(b, 128, L"%*s|", -3, L"x"); }},
    {L"7 00042 2a 4294967295 %s", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"%d %05d %x %u %%s", 7, 42, 42, 0xFFFFFFFFu);
     }},
    {L"-9000000000 4000000000", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"%I64d %I32u", -9000000000LL, 4000000000u);
     }},
    {L"18446744073709551615 -5 12", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"%llu %ld %zu", ~0ULL, -5L, std::size_t{12});
     }},
    {L"-1 255 +3", [](wchar_t* b) { return FormatWideTruncated(b, 128, L"%hd %hhu %+d", 0xFFFF, 0x1FF, 3); }},
    {L"0X1F 0017", [](wchar_t* b) { return FormatWideTruncated(b, 128, L"%#X %#04o", 31u, 15u); }},
    {L"3.14 1.500000e+00 2.5", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"%.2f %e %Lg", 3.14159, 1.5, 2.5L);
     }},
    {L"(null) (null)", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"%s %S", static_cast<const wchar_t*>(nullptr),
                                  static_cast<const char*>(nullptr));
     }},
    // "%n" writes nothing; an unknown conversion stays as written; so does a '%' at the end.
    {L"ab %y 100%", [](wchar_t* b) {
       int count = 77;
       const int written = FormatWideTruncated(b, 128, L"a%nb %y 100%", &count);
       return count == 77 ? written : -2;
     }},
    {L"<FALSE>, FILE(main) LINE(627)", [](wchar_t* b) {
       return FormatWideTruncated(b, 128, L"<%s>, FILE(%s) LINE(%d)", L"FALSE", L"main", 627);
     }},
};

TEST(WideFormatTest, FormatsInTheProgramsConvention) {
  for (const FormatCase& c : kConventions) {
    wchar_t buffer[128];
    const int written = c.call(buffer);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(written, static_cast<int>(std::wstring(c.expected).size())) << c.expected;
  }
}

// Narrow arguments are UTF-8 whatever the C library's locale: in the "C" locale, where the C
// library's own conversion fails on any byte above 0x7F, the message must still come through.
TEST(WideFormatTest, NarrowArgumentsAreUtf8InAnyLocale) {
  ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  wchar_t buffer[64];
  EXPECT_EQ(FormatWideTruncated(buffer, 64, L"[%S] %s (%d)",
                                "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe8\xa1\x8c",
                                L"\x65e5\x672c", 3),
            14);
  EXPECT_STREQ(buffer, L"[\x65e5\x672c\x8a9e\x306e\x884c] \x65e5\x672c (3)");

  // A precision counts characters of the converted text; an argument that is not UTF-8 keeps
  // the rest of the message.
  EXPECT_EQ(FormatWideTruncated(buffer, 64, L"%.2S|%hs|%S", "\xe6\x97\xa5\xe6\x9c\xac",
                                "a\xff" "b", "end"),
            10);
  EXPECT_STREQ(buffer, L"\x65e5\x672c|a\xfffd" L"b|end");
}

// A narrow argument longer than the pieces it is widened in comes through whole; its width and
// precision count characters of the widened text.
TEST(WideFormatTest, LongNarrowArgumentsKeepWidthAndPrecision) {
  std::string narrow;
  std::wstring wide;
  for (int i = 0; i < 100; ++i) {
    narrow += "a\xc3\xa4\xf0\x9f\x94\x92";  // a, U+00E4, U+1F512
    wide += L"a\u00e4\U0001F512";
  }
  std::vector<wchar_t> buffer(512);
  EXPECT_EQ(FormatWideTruncated(buffer.data(), 512, L"%S|", narrow.c_str()), 301);
  EXPECT_EQ(std::wstring(buffer.data()), wide + L"|");
  EXPECT_EQ(FormatWideTruncated(buffer.data(), 512, L"%-310.200hs|", narrow.c_str()), 311);
  EXPECT_EQ(std::wstring(buffer.data()), wide.substr(0, 200) + std::wstring(110, L' ') + L"|");
  EXPECT_EQ(FormatWideTruncated(buffer.data(), 512, L"%305S", narrow.c_str()), 305);
  EXPECT_EQ(std::wstring(buffer.data()), std::wstring(5, L' ') + wide);
}

TEST(WideFormatTest, CutsAtTheCapacityAndTerminates) {
  wchar_t buffer[8];
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%s-%d", L"abcdefghij", 5), -1);
  EXPECT_STREQ(buffer, L"abcdefg");
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%s", L"abcdefg"), 7);
  EXPECT_STREQ(buffer, L"abcdefg");
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%S%S", "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86",
                                "\xe3\x81\x88\xe3\x81\x8a\xe3\x81\x8b\xe3\x81\x8d\xe3\x81\x8f"),
            -1);
  EXPECT_STREQ(buffer, L"\x3042\x3044\x3046\x3048\x304a\x304b\x304d");
  // Fields wider than the buffer show what fits of them.
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%100000d", 1), -1);
  EXPECT_STREQ(buffer, L"       ");
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%-100000d", 12), -1);
  EXPECT_STREQ(buffer, L"12     ");
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%0100000d", -3), -1);
  EXPECT_STREQ(buffer, L"-000000");
  EXPECT_EQ(FormatWideTruncated(buffer, 8, L"%.100000f", 1.0), -1);
  EXPECT_STREQ(buffer, L"1.00000");
}

TEST(WideFormatTest, MissingFormatGivesAnEmptyString) {
  wchar_t buffer[4] = {L'x', L'y', L'z', L'w'};
  EXPECT_EQ(FormatWideTruncated(buffer, 4, nullptr), -1);
  EXPECT_STREQ(buffer, L"");
}

}  // namespace
