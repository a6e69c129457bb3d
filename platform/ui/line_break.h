// Where word-wrapped text may break its lines: the Japanese line-breaking rules (no small kana,
// prolonged sound mark, middle dot or closing punctuation at the start of a line, no opening
// bracket at its end), breaks between Japanese characters, and blanks between words. A line that
// holds a blank where it may break breaks there rather than inside a word.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace platform::ui {

// Blanks separate words; a line broken at blanks drops them.
bool IsBlank(wchar_t c);
// False for what may not begin a line: the small kana, prolonged sound marks, iteration marks,
// middle dots, closing brackets and quotes, stops, commas, "!" and "?" of a fixed list (see
// line_break.cpp; the ASCII quotes are not in it).
bool MayStartLine(wchar_t c);
// False for what may not end a line: the opening brackets and quotes of a fixed list.
bool MayEndLine(wchar_t c);
// Whether a soft line break may fall between `before` and `after`, both not blank, which are
// either next to each other or (blankBetween) separated by blanks. Next to each other they may
// part only where one of them is a Japanese (CJK) character; a word of letters or digits stays
// whole.
bool IsLineBreakAllowed(wchar_t before, wchar_t after, bool blankBetween);

// One line of wrapped text: the characters [begin, end) of the text, without the blanks that
// ended it.
struct TextLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextLine&) const = default;
};

// Breaks `text` into lines no wider than `width` as `measure` measures them. Line feeds ("\n",
// "\r\n", "\r") always break. Elsewhere a line breaks at the last allowed place that fits: at a
// blank when the line has one, else between characters. A line without any allowed place breaks
// where the rules for line starts and ends permit, and at the last character that fits when
// nothing else does, so that every line holds at least one character.
std::vector<TextLine> WrapLines(std::wstring_view text, double width,
                                const std::function<double(std::wstring_view)>& measure);

}  // namespace platform::ui
