#include "Common/IniMgr.h"

#include "Common/StringHelpers.h"
#include "platform/text/text.h"

#include <climits>
#include <cwchar>

namespace {

void TrimLeft(std::wstring& text) {
  std::size_t first = 0;
  while (first < text.size() && IsWideSpace(text[first])) ++first;
  text.erase(0, first);
}

void TrimRight(std::wstring& text) {
  while (!text.empty() && IsWideSpace(text.back())) text.pop_back();
}

void Trim(std::wstring& text) {
  TrimRight(text);
  TrimLeft(text);
}

void StripQuotes(std::wstring& text) {
  std::size_t first = 0;
  while (first < text.size() && text[first] == L'"') ++first;
  text.erase(0, first);
  while (!text.empty() && text.back() == L'"') text.pop_back();
}

// Only A to Z fold, in every locale: the stored files' names and their rebuilt text rely on it.
std::wstring Lower(const wchar_t* text) {
  std::wstring lower(text);
  for (wchar_t& c : lower) c = platform::AsciiLower(c);
  return lower;
}

}  // namespace

void CIniMgr::Parse() {
  if (m_bParsed) return;
  std::vector<std::wstring> pieces;
  SplitString(pieces, m_strText, L"\n");
  std::vector<std::wstring> lines;
  for (std::wstring& piece : pieces) {
    while (!piece.empty() && (piece.back() == L'\r' || piece.back() == L'\n')) piece.pop_back();
    if (!piece.empty()) lines.push_back(std::move(piece));
  }
  ParseLines(lines);
  m_bParsed = TRUE;
}

void CIniMgr::ParseLines(std::vector<std::wstring>& lines) {
  for (std::wstring line : lines) {
    TrimLeft(line);
    if (line.empty() || line.front() == L';') continue;
    if (line.front() == L'[') {
      const auto close = line.find(L']', 1);
      if (close != std::wstring::npos) {
        ParseSectionLine(line.substr(0, close));
        continue;
      }
    }
    ParseKeyLine(line);
  }
}

void CIniMgr::ParseSectionLine(std::wstring name) {
  std::size_t brackets = 0;
  while (brackets < name.size() && name[brackets] == L'[') ++brackets;
  name.erase(0, brackets);
  Trim(name);
  StripQuotes(name);
  m_strCurSection = Lower(name.c_str());
  m_sections.Obtain(m_strCurSection);
}

void CIniMgr::ParseKeyLine(const std::wstring& line) {
  std::wstring text = line;
  Trim(text);
  const auto equals = text.find(L'=');
  if (equals == std::wstring::npos) return;
  std::wstring key = text.substr(0, equals);
  TrimRight(key);
  std::wstring value = text.substr(equals + 1);
  Trim(value);
  StripQuotes(value);
  KeyTable* keys = m_sections.Find(m_strCurSection);
  if (!keys) return;  // key lines before the first section line go nowhere
  keys->Obtain(Lower(key.c_str())) = std::move(value);
}

int CIniMgr::GetInt(const wchar_t* section, const wchar_t* key) {
  return WideToInt(GetString(section, key, L"0"));
}

std::wstring CIniMgr::GetString(const wchar_t* section, const wchar_t* key, const wchar_t* def) {
  const std::wstring fallback = def ? def : L"";
  if (m_strText.empty() || !section || !key) return fallback;
  Parse();
  const KeyTable* keys = m_sections.Find(Lower(section));
  if (!keys) return fallback;
  const std::wstring* value = keys->Find(Lower(key));
  return value ? *value : fallback;
}

int CIniMgr::WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
  if (!CanHold(section) || !CanHold(key) || !CanHold(value)) return 0;
  const std::wstring section_name = Lower(section);
  const std::wstring key_name = Lower(key);
  Parse();
  m_sections.Obtain(section_name).Obtain(key_name) = value;
  m_strText = BuildText();
  return 1;
}

bool CIniMgr::CanHold(const wchar_t* text) {
  return text != nullptr &&
         std::wstring_view(text).find_first_of(L"\r\n") == std::wstring_view::npos;
}

int CIniMgr::WriteInt(const wchar_t* section, const wchar_t* key, int value) {
  return WriteString(section, key, std::to_wstring(value).c_str());
}

std::wstring CIniMgr::BuildText() const {
  std::wstring text;
  m_sections.ForEach([&](const std::wstring& section, const KeyTable& keys) {
    text += L"[" + section + L"]\r\n";
    keys.ForEach([&](const std::wstring& key, const std::wstring& value) {
      text += key + L"=" + value + L"\r\n";
    });
  });
  return text;
}

void CIniMgr::SetText(std::wstring text) {
  m_bParsed = FALSE;
  m_strText = std::move(text);
  Parse();
}
