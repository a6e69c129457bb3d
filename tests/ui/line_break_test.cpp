// The line-breaking rules of word-wrapped text, and the wrap built on them, measured one unit a
// character.
#include "platform/ui/line_break.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;

TEST(LineBreakRules, WhatMayNotStartOrEndALine) {
  for (wchar_t c : std::wstring_view(L"ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶーｰ・、。，．）"
                                     L"」』】〕〉》”’！？),.!?:;]}"))
    EXPECT_FALSE(MayStartLine(c)) << static_cast<unsigned>(c);
  for (wchar_t c : std::wstring_view(L"（「『【〔〈《“‘([{"))
    EXPECT_FALSE(MayEndLine(c)) << static_cast<unsigned>(c);
  for (wchar_t c : std::wstring_view(L"あアン漢Aa1-")) {
    EXPECT_TRUE(MayStartLine(c)) << static_cast<unsigned>(c);
    EXPECT_TRUE(MayEndLine(c)) << static_cast<unsigned>(c);
  }
}

struct PairCase {
  const char* name;
  wchar_t before, after;
  bool blankBetween;
  bool allowed;
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class LineBreakPairs : public testing::TestWithParam<PairCase> {};

TEST_P(LineBreakPairs, FollowTheRules) {
  EXPECT_EQ(IsLineBreakAllowed(GetParam().before, GetParam().after, GetParam().blankBetween),
            GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineBreakPairs,
    testing::Values(PairCase{"katakana", L'ァ', L'ン', false, true},
                    PairCase{"kanji_and_kana", L'定', L'を', false, true},
                    PairCase{"small_kana_starts_no_line", L'ヴ', L'ァ', false, false},
                    PairCase{"small_hiragana", L'し', L'ょ', false, false},
                    PairCase{"prolonged_sound_mark", L'ル', L'ー', false, false},
                    PairCase{"middle_dot", L'モ', L'・', false, false},
                    PairCase{"full_stop", L'す', L'。', false, false},
                    PairCase{"comma", L'て', L'、', false, false},
                    PairCase{"closing_bracket", L'シ', L'）', false, false},
                    PairCase{"question_mark", L'か', L'？', false, false},
                    PairCase{"opening_bracket_ends_no_line", L'「', L'詳', false, false},
                    PairCase{"before_an_opening_bracket", L'は', L'「', false, true},
                    PairCase{"after_a_closing_bracket", L'」', L'を', false, true},
                    PairCase{"latin_word_stays_whole", L'a', L'b', false, false},
                    PairCase{"number_stays_whole", L'1', L'5', false, false},
                    PairCase{"latin_then_kana", L'P', L'で', false, true},
                    PairCase{"number_then_kanji", L'5', L'年', false, true},
                    PairCase{"voicing_mark_stays_with_its_kana", L'か', L'\u3099', false, false},
                    PairCase{"blank_between_words", L'a', L'b', true, true},
                    PairCase{"blank_before_kana", L'ば', L'ペ', true, true},
                    PairCase{"blank_before_ascii_closing", L'a', L')', true, false},
                    PairCase{"blank_after_ascii_opening", L'(', L'a', true, false},
                    PairCase{"blank_before_full_stop", L'ン', L'。', true, false}),
    [](const auto& p) { return std::string(p.param.name); });

struct WrapCase {
  const char* name;
  std::wstring text;
  double width;
  std::vector<std::wstring> lines;
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class Wrap : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, BreaksWhereTheRulesAllow) {
  const std::wstring& text = GetParam().text;
  // A buffer of the text's exact size, so that a read past its end is seen by AddressSanitizer.
  const std::vector<wchar_t> exact(text.begin(), text.end());
  std::vector<std::wstring> lines;
  for (const TextLine& line : WrapLines(std::wstring_view(exact.data(), exact.size()),
                                        GetParam().width,
                                        [](std::wstring_view part) { return double(part.size()); }))
    lines.push_back(text.substr(line.begin, line.end - line.begin));
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wrap,
    testing::Values(
        WrapCase{"fits", L"あいう", 3, {L"あいう"}},
        WrapCase{"between_japanese_characters",
                 L"あいうえおかきくけこ",
                 4,
                 {L"あいうえ", L"おかきく", L"けこ"}},
        // The line holds a blank: the product's name goes whole to the next line.
        WrapCase{"at_the_blank_before_a_word",
                 L"しなければ ペモ・コルヴァン は",
                 11,
                 {L"しなければ", L"ペモ・コルヴァン は"}},
        WrapCase{"at_the_last_blank_that_fits", L"ab cd efgh", 8, {L"ab cd", L"efgh"}},
        WrapCase{"small_kana", L"あいうぇお", 3, {L"あい", L"うぇお"}},
        WrapCase{"prolonged_sound_mark", L"あいーう", 2, {L"あ", L"いー", L"う"}},
        WrapCase{"full_stop", L"あいう。え", 3, {L"あい", L"う。え"}},
        WrapCase{"opening_bracket", L"あい「う」", 3, {L"あい", L"「う」"}},
        WrapCase{"ascii_opening_bracket", L"あい(う)", 3, {L"あい", L"(う)"}},
        WrapCase{"ascii_brackets_between_blanks", L"ab (cd) ef", 6, {L"ab", L"(cd)", L"ef"}},
        // A blank before a closing bracket is no place to break.
        WrapCase{"blank_before_a_closing_bracket", L"あい ）う", 3, {L"あ", L"い ）", L"う"}},
        WrapCase{"voicing_mark", L"か\u3099か\u3099", 3, {L"か\u3099", L"か\u3099"}},
        // Nowhere to break: cut where the line-start and line-end rules allow, else anywhere.
        WrapCase{"long_word", L"abcdefgh", 3, {L"abc", L"def", L"gh"}},
        WrapCase{
            "long_word_keeps_its_stop_off_a_line_start", L"abc.def", 3, {L"ab", L"c.d", L"ef"}},
        WrapCase{"nothing_fits", L"ab", 0, {L"a", L"b"}},
        // An inverted rectangle is narrower than nothing; a paragraph of blanks stays empty.
        WrapCase{"negative_width", L"ab", -1, {L"a", L"b"}},
        WrapCase{"a_lone_blank_narrower_than_nothing", L" ", -1, {L""}},
        WrapCase{"a_trailing_blank_paragraph_narrower_than_nothing", L"a\n\t ", -1, {L"a", L""}},
        WrapCase{"no_width_at_all", L"a b\n ", std::nan(""), {L"a", L"b", L""}},
        WrapCase{"blanks_at_a_break_are_dropped", L"ab   cd", 3, {L"ab", L"cd"}},
        WrapCase{"leading_blanks_of_a_paragraph_stay", L"  ab", 4, {L"  ab"}},
        WrapCase{"line_feeds", L"あ\nい\r\nう\rえ", 10, {L"あ", L"い", L"う", L"え"}},
        WrapCase{"empty_lines", L"あ\n\nい\n", 10, {L"あ", L"", L"い", L""}},
        WrapCase{"empty_text", L"", 10, {L""}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
