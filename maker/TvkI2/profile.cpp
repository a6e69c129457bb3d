#include "maker/TvkI2/profile.h"

#include <algorithm>

#include "platform/text/text.h"

namespace tvki2 {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::wstring_view Trim(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}


std::wstring_view Unquoted(std::wstring_view value) {
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

template <typename T, typename Name>
bool Contains(const std::vector<T>& items, std::wstring_view name, Name name_of) {
  return std::any_of(items.begin(), items.end(),
                     [&](const T& item) { return platform::EqualsIgnoringCase(name_of(item), name); });
}

}  // namespace

Profile Profile::Parse(std::string_view utf8) {
  if (utf8.substr(0, kUtf8Bom.size()) == kUtf8Bom) utf8.remove_prefix(kUtf8Bom.size());
  const std::wstring text = platform::FromUtf8(utf8);

  Profile profile;
  Section* current = nullptr;
  std::wstring_view rest = text;
  while (!rest.empty()) {
    const std::size_t lf = rest.find(L'\n');
    const std::wstring_view line = Trim(rest.substr(0, lf));
    rest = lf == std::wstring_view::npos ? std::wstring_view() : rest.substr(lf + 1);

    if (line.empty() || line.front() == L';') continue;
    if (line.front() == L'[') {
      const std::size_t close = line.find(L']');
      if (close == std::wstring_view::npos) continue;
      const std::wstring_view name = Trim(line.substr(1, close - 1));
      const bool seen = Contains(profile.sections_, name,
                                 [](const Section& s) -> std::wstring_view { return s.name; });
      if (seen) {
        current = nullptr;  // a repeated section: the first one counts
      } else {
        profile.sections_.push_back({std::wstring(name), {}});
        current = &profile.sections_.back();
      }
      continue;
    }
    const std::size_t eq = line.find(L'=');
    if (current == nullptr || eq == std::wstring_view::npos) continue;
    const std::wstring_view key = Trim(line.substr(0, eq));
    const std::wstring_view value = Unquoted(Trim(line.substr(eq + 1)));
    const bool seen = Contains(current->entries, key, [](const auto& e) -> std::wstring_view {
      return e.first;
    });
    if (!seen) current->entries.emplace_back(key, value);
  }
  return profile;
}

const Profile::Section* Profile::FindSection(std::wstring_view name) const {
  const auto it = std::find_if(sections_.begin(), sections_.end(),
                               [&](const Section& s) { return platform::EqualsIgnoringCase(s.name, name); });
  return it == sections_.end() ? nullptr : &*it;
}

const std::wstring* Profile::Find(std::wstring_view section, std::wstring_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  for (const auto& [name, value] : s->entries) {
    if (platform::EqualsIgnoringCase(name, key)) return &value;
  }
  return nullptr;
}

std::vector<std::wstring> Profile::SectionNames() const {
  std::vector<std::wstring> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::wstring> Profile::KeyNames(std::wstring_view section) const {
  std::vector<std::wstring> names;
  if (const Section* s = FindSection(section)) {
    for (const auto& entry : s->entries) names.push_back(entry.first);
  }
  return names;
}

std::uint32_t CopyString(std::wstring_view text, wchar_t* out, std::uint32_t size) {
  if (out == nullptr || size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::copy_n(text.data(), n, out);
  out[n] = L'\0';
  return static_cast<std::uint32_t>(n);
}

std::uint32_t CopyNameList(const std::vector<std::wstring>& names, wchar_t* out,
                           std::uint32_t size) {
  if (out == nullptr || size == 0) return 0;
  if (size == 1) {
    out[0] = L'\0';
    return 0;
  }
  std::wstring list;
  for (const std::wstring& name : names) {
    list += name;
    list.push_back(L'\0');
  }
  if (list.size() + 1 <= size) {
    std::copy(list.begin(), list.end(), out);
    out[list.size()] = L'\0';
    if (list.empty()) out[1] = L'\0';  // an empty list is two terminators, like any other
    return static_cast<std::uint32_t>(list.size());
  }
  // Cut to size - 2 characters and end the list with two terminators.
  std::copy_n(list.data(), size - 2, out);
  out[size - 2] = L'\0';
  out[size - 1] = L'\0';
  return size - 2;
}

}  // namespace tvki2
