// The profile file "product.dat": a plain INI file in UTF-8 (a byte-order mark is allowed).
//
//   ; comment
//   [INFO]
//   ProductKeyPath = /opt/product/keys
//
// Section and key names are matched without regard to case; blanks around names and values are
// dropped, and one pair of matching quotes ("..." or '...') around a value is removed. Lines
// before the first section, lines without "=" and ";" comments are ignored. When a section or a
// key appears twice, the first one counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvki2 {

inline constexpr std::size_t kMaxProfileBytes = 1024 * 1024;

class Profile {
 public:
  static Profile Parse(std::string_view utf8);

  // The value of key in section, or nullptr.
  const std::wstring* Find(std::wstring_view section, std::wstring_view key) const;

  // Section names in file order, each once.
  std::vector<std::wstring> SectionNames() const;

  // Key names of the first section of that name, in file order, each once.
  std::vector<std::wstring> KeyNames(std::wstring_view section) const;

 private:
  struct Section {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> entries;
  };

  const Section* FindSection(std::wstring_view name) const;

  std::vector<Section> sections_;
};

// Copies text into out (capacity size, terminator included) the way the profile functions do:
// a longer text is cut to size - 1 characters. Returns the characters copied, terminator not
// counted.
std::uint32_t CopyString(std::wstring_view text, wchar_t* out, std::uint32_t size);

// Copies names as a list of terminated strings followed by one more terminator. When the list does
// not fit, it is cut and ends in two terminators. Returns the characters copied, the final
// terminator not counted.
std::uint32_t CopyNameList(const std::vector<std::wstring>& names, wchar_t* out,
                           std::uint32_t size);

}  // namespace tvki2
