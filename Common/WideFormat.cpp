#include "Common/WideFormat.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/text.h"

namespace {

enum class Length { kDefault, kChar, kShort, kLong, kLongLong, kMax, kSize, kPtrdiff, kLongDouble };

// The flags of one conversion, each once, in the order written.
class Flags {
 public:
  void Add(wchar_t flag) {
    if (!Has(flag) && count_ < text_.size() - 1) text_[count_++] = flag;
  }
  bool Has(wchar_t flag) const {
    return std::wstring_view(text_.data(), count_).find(flag) != std::wstring_view::npos;
  }
  std::wstring_view Text() const { return {text_.data(), count_}; }

 private:
  std::array<wchar_t, 8> text_{};  // five flags exist
  std::size_t count_ = 0;
};

// One conversion of a format, as written after its '%'.
struct Conversion {
  Flags flags;
  int width = -1;  // -1: none
  int precision = -1;  // -1: none
  bool widthFromArgument = false;
  bool precisionFromArgument = false;
  Length length = Length::kDefault;
  bool narrow = false;  // a string or character argument of type char
  wchar_t type = L'\0';
};

// The variable arguments of one call, taken one after another.
class Arguments {
 public:
  explicit Arguments(va_list args) { va_copy(list_, args); }
  ~Arguments() { va_end(list_); }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  template <typename T>
  T Next() {
    return va_arg(list_, T);
  }

 private:
  va_list list_;
};

// The text being formatted, written straight into the caller's zeroed buffer and cut at a limit
// below its capacity; once cut, nothing more is added.
class Output {
 public:
  Output(wchar_t* buffer, std::size_t limit) : buffer_(buffer), limit_(limit) {}

  void Append(std::wstring_view text) {
    const std::size_t room = limit_ - size_;
    if (text.size() > room) {
      text = text.substr(0, room);
      cut_ = true;
    }
    std::wmemcpy(buffer_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void Pad(std::size_t count, wchar_t fill) {
    const std::size_t room = limit_ - size_;
    if (count > room) {
      count = room;
      cut_ = true;
    }
    std::wmemset(buffer_ + size_, fill, count);
    size_ += count;
  }
  bool Cut() const { return cut_; }
  std::size_t Limit() const { return limit_; }
  std::size_t Size() const { return size_; }

 private:
  wchar_t* buffer_;
  std::size_t limit_;
  std::size_t size_ = 0;
  bool cut_ = false;
};

bool IsFlag(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Decimal digits at p, or -1 when there are none. Values stop growing at a million: no field of
// a bounded buffer needs more.
int ParseNumber(const wchar_t*& p) {
  if (!IsDigit(*p)) return -1;
  int value = 0;
  for (; IsDigit(*p); ++p) {
    if (value < 1000000) value = value * 10 + (*p - L'0');
  }
  return value;
}

// The length modifier, in the program's convention; `wide` is set by "l" and "w".
Length ParseLength(const wchar_t*& p, bool& wide) {
  switch (*p) {
    case L'h':
      if (p[1] == L'h') {
        p += 2;
        return Length::kChar;
      }
      ++p;
      return Length::kShort;
    case L'l':
      if (p[1] == L'l') {
        p += 2;
        return Length::kLongLong;
      }
      ++p;
      wide = true;
      return Length::kLong;
    case L'w': ++p; wide = true; return Length::kDefault;
    case L'L': ++p; return Length::kLongDouble;
    case L'q': ++p; return Length::kLongLong;
    case L'j': ++p; return Length::kMax;
    case L'z': ++p; return Length::kSize;
    case L't': ++p; return Length::kPtrdiff;
    case L'I':
      if (p[1] == L'6' && p[2] == L'4') {
        p += 3;
        return Length::kLongLong;
      }
      if (p[1] == L'3' && p[2] == L'2') {
        p += 3;
        return Length::kDefault;
      }
      ++p;
      return Length::kSize;
    default: return Length::kDefault;
  }
}

// Parses the conversion that follows a '%' and moves p past it; false at the end of the format.
bool ParseConversion(const wchar_t*& p, Conversion& c) {
  while (IsFlag(*p)) c.flags.Add(*p++);
  if (*p == L'*') {
    c.widthFromArgument = true;
    ++p;
  } else {
    c.width = ParseNumber(p);
  }
  if (*p == L'.') {
    ++p;
    if (*p == L'*') {
      c.precisionFromArgument = true;
      ++p;
    } else {
      c.precision = ParseNumber(p);
      if (c.precision < 0) c.precision = 0;
    }
  }
  bool wide = false;
  c.length = ParseLength(p, wide);
  if (*p == L'\0') return false;
  c.type = *p++;
  if (c.type == L's' || c.type == L'c') {
    c.narrow = c.length == Length::kShort;
  } else if (c.type == L'S' || c.type == L'C') {
    // Narrow, unless an explicit "l" or "w" says wide.
    c.narrow = !wide;
    c.type = c.type == L'S' ? L's' : L'c';
  }
  return true;
}

// A field of `length` characters that body() appends, padded with blanks to the width.
template <typename Body>
void AppendField(Output& out, std::size_t length, const Conversion& c, Body body) {
  const std::size_t width = c.width > 0 ? static_cast<std::size_t>(c.width) : 0;
  const std::size_t pad = width > length ? width - length : 0;
  const bool left = c.flags.Has(L'-');
  if (!left) out.Pad(pad, L' ');
  body();
  if (left) out.Pad(pad, L' ');
}

// A string or character field: cut to the precision, padded with blanks to the width.
void AppendText(Output& out, std::wstring_view text, const Conversion& c) {
  if (c.precision >= 0 && text.size() > static_cast<std::size_t>(c.precision)) {
    text = text.substr(0, static_cast<std::size_t>(c.precision));
  }
  AppendField(out, text.size(), c, [&] { out.Append(text); });
}

// Widens UTF-8 text through a buffer on the stack, piece by piece, up to `limit` characters:
// calls use(piece) for each and returns the count.
template <typename Use>
std::size_t WidenInPieces(std::string_view text, std::size_t limit, Use use) {
  std::array<wchar_t, 64> buffer;
  std::size_t total = 0;
  while (!text.empty() && total < limit) {
    std::size_t consumed = 0;
    const std::size_t room = std::min(buffer.size(), limit - total);
    const std::size_t count =
        platform::FromUtf8Into(text, std::span(buffer.data(), room), &consumed);
    use(std::wstring_view(buffer.data(), count));
    total += count;
    text.remove_prefix(consumed);
  }
  return total;
}

// A narrow (UTF-8) string or character field, as AppendText gives it for the widened text.
void AppendNarrowText(Output& out, std::string_view text, const Conversion& c) {
  const std::size_t limit =
      c.precision >= 0 ? static_cast<std::size_t>(c.precision) : std::string_view::npos;
  // The length only decides the padding, so it is counted only for a field with a width.
  const std::size_t length = c.width > 0 ? WidenInPieces(text, limit, [](std::wstring_view) {}) : 0;
  AppendField(out, length, c, [&] {
    WidenInPieces(text, limit, [&](std::wstring_view piece) { out.Append(piece); });
  });
}

void AppendString(Output& out, Arguments& args, const Conversion& c) {
  if (c.narrow) {
    const char* text = args.Next<const char*>();
    if (text == nullptr) return AppendText(out, L"(null)", c);
    // A precision counts characters of the converted text and bounds what may be read of an
    // unterminated argument: no character takes more than four bytes.
    const std::size_t length = c.precision >= 0
                                   ? strnlen(text, 4 * static_cast<std::size_t>(c.precision))
                                   : std::strlen(text);
    return AppendNarrowText(out, std::string_view(text, length), c);
  }
  const wchar_t* text = args.Next<const wchar_t*>();
  if (text == nullptr) return AppendText(out, L"(null)", c);
  const std::size_t length =
      c.precision >= 0 ? wcsnlen(text, static_cast<std::size_t>(c.precision)) : std::wcslen(text);
  AppendText(out, std::wstring_view(text, length), c);
}

void AppendCharacter(Output& out, Arguments& args, Conversion c) {
  c.precision = -1;
  if (c.narrow) {
    const char byte = static_cast<char>(args.Next<int>());
    return AppendNarrowText(out, std::string_view(&byte, 1), c);
  }
  const wchar_t character = static_cast<wchar_t>(args.Next<wint_t>());
  AppendText(out, std::wstring_view(&character, 1), c);
}

// The C library's own format for one numeric conversion, with its length modifier.
class CFormat {
 public:
  CFormat(const Conversion& c, int width, const wchar_t* length) {
    Add(L"%");
    Add(c.flags.Text());
    if (width >= 0) AddNumber(width);
    if (c.precision >= 0) {
      Add(L".");
      AddNumber(c.precision);
    }
    Add(length);
    Add(std::wstring_view(&c.type, 1));
  }
  const wchar_t* Text() const { return text_.data(); }

 private:
  void Add(std::wstring_view part) {
    part = part.substr(0, text_.size() - 1 - size_);
    std::wmemcpy(text_.data() + size_, part.data(), part.size());
    size_ += part.size();
  }
  void AddNumber(int value) {
    std::array<wchar_t, 12> digits{};
    std::size_t first = digits.size();
    do {
      digits[--first] = static_cast<wchar_t>(L'0' + value % 10);
      value /= 10;
    } while (value > 0 && first > 0);
    Add(std::wstring_view(digits.data() + first, digits.size() - first));
  }

  std::array<wchar_t, 48> text_{};  // "%", five flags, two numbers, a length and a type
  std::size_t size_ = 0;
};

// Formats one number through the C library and hands the text to `use`. A stack buffer holds
// every ordinary number; only an outsized field (a very wide or precise one, or a long double
// with thousands of digits) takes a heap block. `use` gets empty text when even that fails.
template <typename T, typename Use>
void WithFormatted(const CFormat& format, T value, std::size_t expected, Use use) {
  std::array<wchar_t, 128> local;
  const int written = std::swprintf(local.data(), local.size(), format.Text(), value);
  if (written >= 0) return use(std::wstring_view(local.data(), static_cast<std::size_t>(written)));
  std::vector<wchar_t> buffer(std::max(expected + 64, 2 * local.size()));
  for (;;) {
    const int length = std::swprintf(buffer.data(), buffer.size(), format.Text(), value);
    if (length >= 0) return use(std::wstring_view(buffer.data(), static_cast<std::size_t>(length)));
    // A long double in %f has up to 4933 digits before the point.
    if (buffer.size() > expected + 8192) return use(std::wstring_view());
    buffer.resize(buffer.size() * 2);
  }
}

// A number through the C library. A width beyond the buffer shows nothing but padding there, so
// it is narrowed to what can show.
template <typename T>
void AppendNumber(Output& out, Conversion c, const wchar_t* length, T value) {
  if (c.precision > static_cast<int>(out.Limit())) c.precision = static_cast<int>(out.Limit());
  const std::size_t expected = out.Limit() + static_cast<std::size_t>(c.precision + 1);
  if (c.width > static_cast<int>(out.Limit())) {
    std::size_t bare = 0;
    WithFormatted(CFormat(c, -1, length), value, expected,
                  [&](std::wstring_view text) { bare = text.size(); });
    c.width = std::min<int>(c.width, static_cast<int>(out.Limit() + bare));
  }
  WithFormatted(CFormat(c, c.width, length), value,
                expected + static_cast<std::size_t>(std::max(c.width, 0)),
                [&](std::wstring_view text) { out.Append(text); });
}

void AppendSigned(Output& out, Arguments& args, const Conversion& c) {
  long long value = 0;
  switch (c.length) {
    case Length::kChar: value = static_cast<signed char>(args.Next<int>()); break;
    case Length::kShort: value = static_cast<short>(args.Next<int>()); break;
    case Length::kLong: value = args.Next<long>(); break;
    case Length::kLongLong: value = args.Next<long long>(); break;
    case Length::kMax: value = args.Next<std::intmax_t>(); break;
    case Length::kSize:
    case Length::kPtrdiff: value = args.Next<std::ptrdiff_t>(); break;
    default: value = args.Next<int>(); break;
  }
  AppendNumber(out, c, L"ll", value);
}

void AppendUnsigned(Output& out, Arguments& args, const Conversion& c) {
  unsigned long long value = 0;
  switch (c.length) {
    case Length::kChar: value = static_cast<unsigned char>(args.Next<unsigned>()); break;
    case Length::kShort: value = static_cast<unsigned short>(args.Next<unsigned>()); break;
    case Length::kLong: value = args.Next<unsigned long>(); break;
    case Length::kLongLong: value = args.Next<unsigned long long>(); break;
    case Length::kMax: value = args.Next<std::uintmax_t>(); break;
    case Length::kSize:
    case Length::kPtrdiff: value = args.Next<std::size_t>(); break;
    default: value = args.Next<unsigned>(); break;
  }
  AppendNumber(out, c, L"ll", value);
}

void AppendFloating(Output& out, Arguments& args, const Conversion& c) {
  if (c.length == Length::kLongDouble) {
    AppendNumber(out, c, L"L", args.Next<long double>());
  } else {
    AppendNumber(out, c, L"", args.Next<double>());
  }
}

// One conversion; `spelled` is its text in the format, written out as it is when the type is
// unknown (no argument is taken then).
void AppendConversion(Output& out, Arguments& args, Conversion c, std::wstring_view spelled) {
  if (c.widthFromArgument) {
    c.width = args.Next<int>();
    if (c.width < 0) {
      c.flags.Add(L'-');
      c.width = c.width == INT_MIN ? 0 : -c.width;
    }
  }
  if (c.precisionFromArgument) c.precision = std::max(args.Next<int>(), -1);
  switch (c.type) {
    case L's': return AppendString(out, args, c);
    case L'c': return AppendCharacter(out, args, c);
    case L'd':
    case L'i': return AppendSigned(out, args, c);
    case L'u':
    case L'o':
    case L'x':
    case L'X': return AppendUnsigned(out, args, c);
    case L'e':
    case L'E':
    case L'f':
    case L'F':
    case L'g':
    case L'G':
    case L'a':
    case L'A': return AppendFloating(out, args, c);
    case L'p': return AppendNumber(out, c, L"", args.Next<void*>());
    case L'n': args.Next<void*>(); return;  // a message never writes into memory
    default: out.Append(spelled); return;
  }
}

}  // namespace

int FormatWideTruncatedV(wchar_t* buffer, std::size_t capacity, const wchar_t* format,
                         va_list args) {
  if (buffer == nullptr || capacity == 0) return -1;
  std::wmemset(buffer, L'\0', capacity);
  if (format == nullptr) return -1;

  Output out(buffer, capacity - 1);
  Arguments arguments(args);
  for (const wchar_t* p = format; *p != L'\0' && !out.Cut();) {
    const wchar_t* start = p;
    while (*p != L'\0' && *p != L'%') ++p;
    out.Append(std::wstring_view(start, static_cast<std::size_t>(p - start)));
    if (*p == L'\0') break;
    if (p[1] == L'%') {
      out.Append(L"%");
      p += 2;
      continue;
    }
    start = p++;
    Conversion conversion;
    if (!ParseConversion(p, conversion)) {
      out.Append(start);  // a lone '%' at the end stays as written
      break;
    }
    AppendConversion(out, arguments, conversion,
                     std::wstring_view(start, static_cast<std::size_t>(p - start)));
  }
  return out.Cut() ? -1 : static_cast<int>(out.Size());
}

int FormatWideTruncated(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = FormatWideTruncatedV(buffer, capacity, format, args);
  va_end(args);
  return written;
}
