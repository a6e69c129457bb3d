// One INI-style configuration held as a wide text and as tables of sections and keys parsed
// from it. Section and key names are lower-cased (A to Z) on the way in, so they match without
// regard to case; values keep their case. The text is parsed lazily, at most once per text, and
// rebuilt from the tables after every write (comments and blank lines are then gone).
#pragma once

#include "Common/StringMap17.h"
#include "platform/types/win_types.h"

#include <string>
#include <vector>

class CIniMgr {
 public:
  CIniMgr() = default;
  virtual ~CIniMgr() = default;
  CIniMgr(const CIniMgr&) = delete;
  CIniMgr& operator=(const CIniMgr&) = delete;

  // Turns prepared lines into table entries.
  virtual void ParseLines(std::vector<std::wstring>& lines);
  // Splits the text into lines and hands them to ParseLines, once per text.
  virtual void Parse();

  // The value as _wtoi reads it; 0 when the text is empty or the section or key is missing.
  int GetInt(const wchar_t* section, const wchar_t* key);
  // The value; the default (or "" for a null default) when the text is empty or it is missing.
  std::wstring GetString(const wchar_t* section, const wchar_t* key, const wchar_t* def);
  // Stores the value unchanged and rebuilds the text: 1, or 0 with nothing changed when an
  // argument is null or holds a line break.
  int WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value);
  // Whether WriteString can store the text as a name or value: not null, no line break, which
  // would read back as other sections and keys.
  static bool CanHold(const wchar_t* text);
  int WriteInt(const wchar_t* section, const wchar_t* key, int value);
  // The text rebuilt from the tables: "[section]\r\n" and "key=value\r\n" lines in table order.
  std::wstring BuildText() const;

  // The whole text as it stands.
  const std::wstring& GetText() const { return m_strText; }
  // Gives the model a new text and parses it at once into the tables it already holds.
  void SetText(std::wstring text);

 protected:
  using KeyTable = StringMap17<std::wstring>;

  BOOL m_bParsed = FALSE;
  std::wstring m_strText;
  std::wstring m_strCurSection;  // where key lines go while parsing; kept across texts
  StringMap17<KeyTable> m_sections;  // lower-cased section name -> its keys

 private:
  void ParseSectionLine(std::wstring name);
  void ParseKeyLine(const std::wstring& line);
};
