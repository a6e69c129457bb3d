// The text form of one registry hive, and the hive in memory.
//
//   ; comment
//   [SOFTWARE\Tervik\PeMOCorvane10]
//   "InstallPath"=sz:"/opt/pemocorvane"
//   @=sz:"the key's default value"
//   "DebugLog"=dword:00000001
//   "Path"=expand_sz:"$HOME/bin"
//   "Servers"=multi_sz:"a","b"
//   "Blob"=hex(3):01,02,ff
//
// Strings are UTF-8 between double quotes with the escapes \\ \" \n \r \t \0. Data that does not
// fit its type's text form (a string without its terminator, a dword of other than four bytes)
// is written as hex(type) of the bytes as the program sees them (strings in wchar_t units).
// Lines that fit no rule are skipped when reading.
#pragma once

#include "platform/types/win_types.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

struct Value {
  std::wstring name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct Key {
  std::wstring path;  // as first written, without leading or trailing backslashes
  std::vector<Value> values;

  const Value* Find(std::wstring_view name) const;
  Value* Find(std::wstring_view name);
};

// Keys by folded path (Unicode case folding, single backslashes).
struct Hive {
  std::map<std::wstring, Key> keys;

  // The key itself, or null.
  const Key* Find(std::wstring_view path) const;
  // True when the key or any key below it is in the hive.
  bool Contains(std::wstring_view path) const;
  // The key, created empty when missing; *created tells which.
  Key& Obtain(std::wstring_view path, bool* created = nullptr);
};

// "A\\b\" -> "A\b"; leading, trailing and doubled backslashes go.
std::wstring NormalizeKeyPath(std::wstring_view path);
// Folds a key or value name (platform::FoldCase): names are told apart without regard to case,
// in every locale, non-ASCII letters included.
std::wstring FoldName(std::wstring_view name);

// Typed data for a string, a list of strings and a number.
std::vector<BYTE> StringData(std::wstring_view text);
std::vector<BYTE> MultiStringData(const std::vector<std::wstring>& items);
std::vector<BYTE> DwordData(DWORD value);

Hive ParseHive(std::string_view text);
std::string FormatHive(const Hive& hive);

}  // namespace platform::registry
