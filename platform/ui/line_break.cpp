#include "platform/ui/line_break.h"

namespace platform::ui {

namespace {

// What may not begin a line: small kana, prolonged sound and voicing marks, iteration marks,
// middle dots and colons, stops and commas, "!" and "?", closing brackets and quotes, the
// hyphens of Japanese text; full-width, half-width and ASCII where they have one (the ASCII
// quotes, which open and close alike, are left out).
constexpr std::wstring_view kNoLineStart =
    L"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿｧｨｩｪｫｬｭｮｯ"
    L"ーｰ゛゜ゝゞヽヾ々〻"
    L"・：；･:;"
    L"、。，．､｡,."
    L"！？‼⁇⁈⁉!?"
    L"）」』】〕〉》”’］｝〙〗｠»｣〟)]}"
    L"‐–〜゠";

// What may not end a line: opening brackets and quotes.
constexpr std::wstring_view kNoLineEnd = L"（「『【〔〈《“‘［｛〘〖｟«｢〝([{";

bool InRange(wchar_t c, unsigned first, unsigned last) {
  const auto u = static_cast<unsigned>(c);
  return u >= first && u <= last;
}

// Characters between which a line may break although no blank parts them: ideographs, kana,
// Hangul, and the full-width and half-width forms.
bool IsCjk(wchar_t c) {
  return InRange(c, 0x1100, 0x11FF) || InRange(c, 0x2E80, 0xA4CF) || InRange(c, 0xAC00, 0xD7AF) ||
         InRange(c, 0xF900, 0xFAFF) || InRange(c, 0xFE30, 0xFE4F) || InRange(c, 0xFF00, 0xFFEF) ||
         InRange(c, 0x1B000, 0x1B16F) || InRange(c, 0x20000, 0x3FFFD);
}

// Marks that belong to the character before them, and the joiner that glues two together.
bool IsJoined(wchar_t c) {
  return InRange(c, 0x0300, 0x036F) || InRange(c, 0x1AB0, 0x1AFF) || InRange(c, 0x1DC0, 0x1DFF) ||
         InRange(c, 0x20D0, 0x20FF) || InRange(c, 0x3099, 0x309A) || InRange(c, 0xFE00, 0xFE0F) ||
         InRange(c, 0xFE20, 0xFE2F) || InRange(c, 0xE0100, 0xE01EF) || c == 0x200D;
}

// Neither a line-end nor a line-start rule is broken, nor a character parted from its mark.
bool KeepsLineEdges(wchar_t before, wchar_t after) {
  return MayEndLine(before) && MayStartLine(after) && !IsJoined(after) && before != 0x200D;
}

bool BreaksBetweenCharacters(wchar_t before, wchar_t after) {
  return IsLineBreakAllowed(before, after, false);
}

bool IsLineFeed(wchar_t c) { return c == L'\n' || c == L'\r'; }

// Where the line starting at `begin` stops: its end, and where the next line starts.
struct Break {
  std::size_t end;
  std::size_t next;
};

class Wrapper {
 public:
  Wrapper(std::wstring_view text, double width,
          const std::function<double(std::wstring_view)>& measure)
      : m_text(text), m_width(width), m_measure(measure) {}

  // The lines of the paragraph [begin, end), which holds no line feed.
  void WrapParagraph(std::size_t begin, std::size_t end, std::vector<TextLine>& lines) const {
    std::size_t start = begin;
    do {
      const std::size_t content = TrimBlanks(start, end);
      // A paragraph of blanks alone is an empty line, however narrow the line is.
      const std::size_t fit =
          content == start || Fits(start, content) ? content : FittingEnd(start, content);
      if (fit == content) {  // the rest fits, or it is one character wider than the line
        lines.push_back({start, content});
        return;
      }
      const Break at = ChooseBreak(start, fit);
      lines.push_back({start, at.end});
      start = SkipBlanks(at.next, end);
    } while (start < end);
  }

 private:
  bool Fits(std::size_t begin, std::size_t end) const {
    return m_measure(m_text.substr(begin, end - begin)) <= m_width;
  }

  std::size_t TrimBlanks(std::size_t begin, std::size_t end) const {
    while (end > begin && IsBlank(m_text[end - 1])) --end;
    return end;
  }

  std::size_t SkipBlanks(std::size_t at, std::size_t end) const {
    while (at < end && IsBlank(m_text[at])) ++at;
    return at;
  }

  // The first character from `begin` on that does not fit on the line any more (blanks always
  // fit: a line does not count those that end it); a line takes at least one character. The
  // whole of [begin, end) must not fit. A line only grows wider with more characters, so the
  // place is searched for by halves: a wrap measures a few times a line, not once a character.
  std::size_t FittingEnd(std::size_t begin, std::size_t end) const {
    std::size_t fits = begin;  // [begin, fits) fits, blanks at its end not counted
    std::size_t fails = end;   // [begin, fails) does not
    while (fails - fits > 1) {
      const std::size_t middle = fits + (fails - fits) / 2;
      const std::size_t counted = TrimBlanks(begin, middle);
      (counted == begin || Fits(begin, counted) ? fits : fails) = middle;
    }
    // The character at `fits` is no blank, else [begin, fits + 1) would fit as well.
    return fits == begin ? begin + 1 : fits;
  }

  // A break before m_text[fit] at the latest: at the last blank that may break the line, else at
  // the last place between two characters that may, else where only the rules for line starts and
  // ends are kept, else before m_text[fit].
  Break ChooseBreak(std::size_t begin, std::size_t fit) const {
    for (std::size_t at = fit; at > begin; --at) {
      if (IsBlank(m_text[at]) || !IsBlank(m_text[at - 1])) continue;
      const std::size_t end = TrimBlanks(begin, at);
      if (end > begin && IsLineBreakAllowed(m_text[end - 1], m_text[at], true)) return {end, at};
    }
    if (const std::size_t at = LastBetween(begin, fit, BreaksBetweenCharacters)) return {at, at};
    if (const std::size_t at = LastBetween(begin, fit, KeepsLineEdges)) return {at, at};
    return {fit, fit};
  }

  // The last place in (begin, fit] between two characters, neither a blank, that `allowed`
  // lets the line break at; 0 for none.
  std::size_t LastBetween(std::size_t begin, std::size_t fit,
                          bool (*allowed)(wchar_t before, wchar_t after)) const {
    for (std::size_t at = fit; at > begin; --at) {
      const wchar_t before = m_text[at - 1];
      const wchar_t after = m_text[at];
      if (!IsBlank(before) && !IsBlank(after) && allowed(before, after)) return at;
    }
    return 0;
  }

  std::wstring_view m_text;
  double m_width;
  const std::function<double(std::wstring_view)>& m_measure;
};

}  // namespace

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\u3000'; }

bool MayStartLine(wchar_t c) { return kNoLineStart.find(c) == std::wstring_view::npos; }

bool MayEndLine(wchar_t c) { return kNoLineEnd.find(c) == std::wstring_view::npos; }

bool IsLineBreakAllowed(wchar_t before, wchar_t after, bool blankBetween) {
  if (blankBetween) return MayEndLine(before) && MayStartLine(after);
  return KeepsLineEdges(before, after) && (IsCjk(before) || IsCjk(after));
}

std::vector<TextLine> WrapLines(std::wstring_view text, double width,
                                const std::function<double(std::wstring_view)>& measure) {
  std::vector<TextLine> lines;
  const Wrapper wrapper(text, width, measure);
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = begin;
    while (end < text.size() && !IsLineFeed(text[end])) ++end;
    if (end == begin) {
      lines.push_back({begin, begin});
    } else {
      wrapper.WrapParagraph(begin, end, lines);
    }
    if (end == text.size()) break;
    begin = end + ((text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') ? 2 : 1);
  }
  return lines;
}

}  // namespace platform::ui
