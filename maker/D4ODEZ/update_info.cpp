#include "maker/D4ODEZ/update_info.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace tvkui {
namespace {

constexpr std::string_view kProductKeyword = "product ";
constexpr std::size_t kMaxProductBytes = 32;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Splits text into lines at LF, dropping one CR before each LF.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  std::optional<std::string_view> Next() {
    if (done_) return std::nullopt;
    std::string_view line;
    const std::size_t lf = rest_.find('\n');
    if (lf == std::string_view::npos) {
      line = rest_;
      done_ = true;
    } else {
      line = rest_.substr(0, lf);
      rest_.remove_prefix(lf + 1);
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

bool IsIgnored(std::string_view line) { return line.empty() || line.front() == '#'; }

template <typename T>
bool ParseNumber(std::string_view field, int base, std::size_t max_digits, T& out) {
  if (field.empty() || field.size() > max_digits) return false;
  for (char c : field) {
    const bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                               : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out, base);
  return ec == std::errc() && end == field.data() + field.size();
}

bool ParseFlag(std::string_view field, bool& out) {
  if (field == "0" || field == "1") {
    out = field == "1";
    return true;
  }
  return false;
}

std::optional<FileEntry> ParseFileLine(std::string_view line) {
  std::array<std::string_view, 6> fields;
  std::size_t count = 0;
  while (true) {
    const std::size_t tab = line.find('\t');
    if (count == fields.size()) return std::nullopt;
    fields[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (count != fields.size()) return std::nullopt;

  FileEntry entry;
  if (!IsValidName(fields[0])) return std::nullopt;
  entry.name = fields[0];
  if (!ParseNumber(fields[1], 10, 10, entry.size) || !ParseNumber(fields[2], 16, 8, entry.crc) ||
      !ParseNumber(fields[3], 16, 8, entry.alt_crc) || fields[2].size() != 8 ||
      fields[3].size() != 8 || !ParseFlag(fields[4], entry.use_alt_crc) ||
      !ParseFlag(fields[5], entry.skip)) {
    return std::nullopt;
  }
  return entry;
}

}  // namespace

bool IsValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name == "." || name == "..") return false;
  if (name.front() == '#') return false;  // its line would read as a comment
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

bool IsValidProduct(std::string_view code) {
  if (code.empty() || code.size() > kMaxProductBytes) return false;
  for (char c : code) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<UpdateInfo> Parse(std::string_view text) {
  if (text.size() > kMaxFileBytes) return std::nullopt;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());

  LineReader lines(text);
  if (lines.Next() != kMagic) return std::nullopt;

  UpdateInfo info;
  std::optional<std::string_view> line;
  while ((line = lines.Next()) && IsIgnored(*line)) {
  }
  if (!line || line->substr(0, kProductKeyword.size()) != kProductKeyword) return std::nullopt;
  const std::string_view product = line->substr(kProductKeyword.size());
  if (!IsValidProduct(product)) return std::nullopt;
  info.product = product;

  while ((line = lines.Next()) && info.files.size() < kMaxRecords) {
    if (IsIgnored(*line)) continue;
    if (auto entry = ParseFileLine(*line)) info.files.push_back(std::move(*entry));
  }
  return info;
}

std::string Format(const UpdateInfo& info) {
  std::string text;
  text += kMagic;
  text += '\n';
  text += kProductKeyword;
  text += info.product;
  text += "\n# name\tsize\tcrc\talt-crc\tuse-alt\tskip\n";
  for (const FileEntry& f : info.files) {
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "\t%lu\t%08lx\t%08lx\t%d\t%d\n",
                  static_cast<unsigned long>(f.size), static_cast<unsigned long>(f.crc),
                  static_cast<unsigned long>(f.alt_crc), f.use_alt_crc ? 1 : 0, f.skip ? 1 : 0);
    text += f.name;
    text += numbers;
  }
  return text;
}

}  // namespace tvkui
