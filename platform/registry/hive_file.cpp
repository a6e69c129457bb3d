#include "platform/registry/hive_file.h"

#include "platform/registry/registry.h"
#include "platform/text/text.h"

#include <cstdio>
#include <cstring>

namespace platform::registry {
namespace {

std::wstring UnitsOf(const std::vector<BYTE>& data) {
  std::wstring units(data.size() / sizeof(wchar_t), L'\0');
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * sizeof(wchar_t));
  return units;
}

// The text of a terminated string value, or nothing when the data is not one.
std::optional<std::wstring> CanonicalString(const std::vector<BYTE>& data) {
  if (data.empty() || data.size() % sizeof(wchar_t) != 0) return std::nullopt;
  std::wstring units = UnitsOf(data);
  if (units.back() != L'\0') return std::nullopt;
  units.pop_back();
  return units;
}

std::optional<std::vector<std::wstring>> CanonicalList(const std::vector<BYTE>& data) {
  if (data.size() < 2 * sizeof(wchar_t) || data.size() % sizeof(wchar_t) != 0) return std::nullopt;
  const std::wstring units = UnitsOf(data);
  if (units[units.size() - 1] != L'\0' || units[units.size() - 2] != L'\0') return std::nullopt;
  std::vector<std::wstring> items;
  if (units.size() == 2) return items;
  std::size_t start = 0;
  while (start + 1 < units.size()) {
    const std::size_t end = units.find(L'\0', start);
    if (end == start) return std::nullopt;  // an empty item would end the list early
    items.emplace_back(units.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::string Quote(std::wstring_view text) {
  std::string out = "\"";
  for (const char c : ToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string Hex(const std::vector<BYTE>& data) {
  std::string out;
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    if (i) out += ',';
    out += byte;
  }
  return out;
}

std::string FormatData(const Value& value) {
  char text[32];
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      if (auto s = CanonicalString(value.data)) {
        return (value.type == REG_SZ ? "sz:" : "expand_sz:") + Quote(*s);
      }
      break;
    case REG_MULTI_SZ:
      if (auto items = CanonicalList(value.data)) {
        std::string out = "multi_sz:";
        for (std::size_t i = 0; i < items->size(); ++i) out += (i ? "," : "") + Quote((*items)[i]);
        return out;
      }
      break;
    case REG_DWORD:
      if (value.data.size() == 4) {
        DWORD number = 0;
        std::memcpy(&number, value.data.data(), 4);
        std::snprintf(text, sizeof text, "dword:%08x", number);
        return text;
      }
      break;
    default: break;
  }
  std::snprintf(text, sizeof text, "hex(%u):", value.type);
  return text + Hex(value.data);
}

// A small reader over one line.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  void SkipSpace() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool Take(char c) {
    SkipSpace();
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool TakeWord(std::string_view word) {
    SkipSpace();
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  std::optional<std::wstring> QuotedString() {
    if (!Take('"')) return std::nullopt;
    std::string bytes;
    while (!AtEnd()) {
      const char c = text_[pos_++];
      if (c == '"') return FromUtf8(bytes);
      if (c != '\\') {
        bytes += c;
        continue;
      }
      if (AtEnd()) return std::nullopt;
      switch (text_[pos_++]) {
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case '0': bytes += '\0'; break;
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }
  std::optional<unsigned long> Number(int base, std::size_t max_digits) {
    SkipSpace();
    std::size_t digits = 0;
    unsigned long value = 0;
    while (!AtEnd() && digits < max_digits) {
      const char c = text_[pos_];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
      ++pos_;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }
  bool OnlySpaceLeft() {
    SkipSpace();
    return AtEnd();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::vector<BYTE>> ParseHexBytes(Cursor& cursor) {
  std::vector<BYTE> bytes;
  if (cursor.OnlySpaceLeft()) return bytes;
  do {
    const auto byte = cursor.Number(16, 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<BYTE>(*byte));
  } while (cursor.Take(','));
  if (!cursor.OnlySpaceLeft()) return std::nullopt;
  return bytes;
}

std::optional<Value> ParseValueLine(std::string_view line) {
  Cursor cursor(line);
  Value value;
  if (!cursor.Take('@')) {
    auto name = cursor.QuotedString();
    if (!name || name->empty()) return std::nullopt;
    value.name = *name;
  }
  if (!cursor.Take('=')) return std::nullopt;
  const bool expandable = cursor.TakeWord("expand_sz:");
  if (expandable || cursor.TakeWord("sz:")) {
    value.type = expandable ? REG_EXPAND_SZ : REG_SZ;
    auto text = cursor.QuotedString();
    if (!text || !cursor.OnlySpaceLeft()) return std::nullopt;
    value.data = StringData(*text);
  } else if (cursor.TakeWord("multi_sz:")) {
    value.type = REG_MULTI_SZ;
    std::vector<std::wstring> items;
    if (!cursor.OnlySpaceLeft()) {
      do {
        auto item = cursor.QuotedString();
        if (!item) return std::nullopt;
        items.push_back(*item);
      } while (cursor.Take(','));
    }
    if (!cursor.OnlySpaceLeft()) return std::nullopt;
    value.data = MultiStringData(items);
  } else if (cursor.TakeWord("dword:")) {
    value.type = REG_DWORD;
    auto number = cursor.Number(16, 8);
    if (!number || !cursor.OnlySpaceLeft()) return std::nullopt;
    value.data = DwordData(static_cast<DWORD>(*number));
  } else if (cursor.TakeWord("hex(")) {
    auto type = cursor.Number(10, 10);
    if (!type || *type > 0xFFFFFFFFul || !cursor.Take(')') || !cursor.Take(':')) return std::nullopt;
    value.type = static_cast<DWORD>(*type);
    auto bytes = ParseHexBytes(cursor);
    if (!bytes) return std::nullopt;
    value.data = std::move(*bytes);
  } else {
    return std::nullopt;
  }
  return value;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

const Value* Key::Find(std::wstring_view name) const {
  for (const Value& value : values) {
    if (EqualsIgnoringCase(value.name, name)) return &value;
  }
  return nullptr;
}

Value* Key::Find(std::wstring_view name) {
  return const_cast<Value*>(static_cast<const Key*>(this)->Find(name));
}

std::wstring FoldName(std::wstring_view name) { return platform::FoldCase(name); }

std::wstring NormalizeKeyPath(std::wstring_view path) {
  std::wstring out;
  for (const wchar_t c : path) {
    if (c == L'\\' && (out.empty() || out.back() == L'\\')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

const Key* Hive::Find(std::wstring_view path) const {
  const auto it = keys.find(FoldName(NormalizeKeyPath(path)));
  return it == keys.end() ? nullptr : &it->second;
}

bool Hive::Contains(std::wstring_view path) const {
  const std::wstring folded = FoldName(NormalizeKeyPath(path));
  if (folded.empty()) return true;
  const auto it = keys.lower_bound(folded);
  if (it == keys.end()) return false;
  const std::wstring& found = it->first;
  return found == folded ||
         (found.size() > folded.size() && found.compare(0, folded.size(), folded) == 0 &&
          found[folded.size()] == L'\\');
}

Key& Hive::Obtain(std::wstring_view path, bool* created) {
  const std::wstring normal = NormalizeKeyPath(path);
  auto [it, inserted] = keys.try_emplace(FoldName(normal));
  if (inserted) it->second.path = normal;
  if (created) *created = inserted;
  return it->second;
}

std::vector<BYTE> StringData(std::wstring_view text) {
  std::vector<BYTE> data((text.size() + 1) * sizeof(wchar_t), 0);
  if (!text.empty()) std::memcpy(data.data(), text.data(), text.size() * sizeof(wchar_t));
  return data;
}

std::vector<BYTE> MultiStringData(const std::vector<std::wstring>& items) {
  std::wstring units;
  for (const std::wstring& item : items) {
    units += item;
    units += L'\0';
  }
  units += L'\0';
  if (items.empty()) units += L'\0';
  std::vector<BYTE> data(units.size() * sizeof(wchar_t));
  std::memcpy(data.data(), units.data(), data.size());
  return data;
}

std::vector<BYTE> DwordData(DWORD value) {
  std::vector<BYTE> data(4);
  std::memcpy(data.data(), &value, 4);
  return data;
}

Hive ParseHive(std::string_view text) {
  Hive hive;
  Key* current = nullptr;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      current = nullptr;
      if (line.back() != ']') continue;
      const std::wstring path = NormalizeKeyPath(FromUtf8(line.substr(1, line.size() - 2)));
      if (!path.empty()) current = &hive.Obtain(path);
      continue;
    }
    if (!current) continue;
    auto value = ParseValueLine(line);
    if (!value) continue;
    if (Value* existing = current->Find(value->name)) {
      *existing = std::move(*value);
    } else {
      current->values.push_back(std::move(*value));
    }
  }
  return hive;
}

std::string FormatHive(const Hive& hive) {
  std::string out;
  for (const auto& [folded, key] : hive.keys) {
    out += "[" + ToUtf8(key.path) + "]\n";
    for (const Value& value : key.values) {
      out += value.name.empty() ? std::string("@") : Quote(value.name);
      out += "=" + FormatData(value) + "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace platform::registry
