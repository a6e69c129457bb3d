// cfgtool: makes, reads and changes the program's enciphered configuration file.
//
//   cfgtool encode IN.ini OUT.cfg           enciphers an INI text (UTF-8) into OUT.cfg
//   cfgtool decode IN.cfg                   prints the INI text
//   cfgtool get FILE SECTION KEY            prints one value
//   cfgtool set FILE SECTION KEY VALUE      changes one value (the text is rebuilt: comments go)
//
// Errors are one line on stderr with a non-zero exit (1 for a file, 2 for the command line);
// nothing is written when a command fails.
#include "Common/CryptoIniMgrSeed.h"
#include "Common/StringHelpers.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Usage() {
  std::fputs(
      "usage: cfgtool encode IN.ini OUT.cfg\n"
      "       cfgtool decode IN.cfg\n"
      "       cfgtool get FILE SECTION KEY\n"
      "       cfgtool set FILE SECTION KEY VALUE\n",
      stderr);
  return 2;
}

int Fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "cfgtool: %s: %s\n", file.c_str(), reason.c_str());
  return 1;
}

// Why a file could not be read or written, in words.
std::string Cause(const std::string& file, DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY) {
    return "too large (a configuration file holds at most " +
           std::to_string(kMaxIniFileSize >> 20) + " MiB)";
  }
  return platform::FileErrorText(file, error);
}

// A file named on the command line, byte for byte.
std::wstring PathOf(const std::string& file) { return platform::FromNativePath(file); }

// Why a configuration file's bytes were refused, in words.
std::string Describe(IniFileProblem problem) {
  switch (problem) {
    case IniFileProblem::kKeyText: return "a key-text file, not a configuration file";
    case IniFileProblem::kHas160: return "an old-style (HAS-160) configuration file, which is not read";
    case IniFileProblem::kShorterThanHeader: return "truncated (shorter than its header)";
    case IniFileProblem::kUnknownForm: return "not a configuration file (unknown form)";
    case IniFileProblem::kPastEnd: return "truncated (its lengths run past the end of the file)";
    case IniFileProblem::kDigestMismatch: return "damaged (its digest does not match its contents)";
    case IniFileProblem::kNoCipherText: return "damaged (it holds no cipher text)";
    case IniFileProblem::kPartialBlock:
      return "damaged (its cipher text is not a whole number of 16-byte blocks)";
    case IniFileProblem::kBadPadding: return "damaged (its cipher text is badly padded)";
    case IniFileProblem::kAnotherKey:
      return "cannot be deciphered with this build's key (made with another key?)";
    case IniFileProblem::kNone: break;
  }
  return "damaged";
}

bool Load(const std::string& file, CCryptoIniMgrSeed& model, int& status) {
  std::vector<BYTE> bytes;
  if (!platform::ReadWholeFile(PathOf(file), platform::FILE_SHARE_READ, bytes, kMaxIniFileSize)) {
    status = Fail(file, Cause(file, GetLastError()));
    return false;
  }
  const IniFileProblem problem = DiagnoseIniFile(bytes);
  if (problem != IniFileProblem::kNone || !model.LoadCipherBuffer(bytes)) {
    status = Fail(file, Describe(problem));
    return false;
  }
  return true;
}

bool Save(const std::string& file, CCryptoIniMgrSeed& model, int& status) {
  if (model.SaveFile(PathOf(file))) return true;
  status = Fail(file, "cannot be written: " + Cause(file, GetLastError()));
  return false;
}

int Encode(const std::string& in, const std::string& out) {
  std::vector<BYTE> bytes;
  if (!platform::ReadWholeFile(PathOf(in), platform::FILE_SHARE_READ, bytes, kMaxIniFileSize)) {
    return Fail(in, Cause(in, GetLastError()));
  }
  std::string text(bytes.begin(), bytes.end());
  if (text.find('\0') != std::string::npos) return Fail(in, "holds a zero byte: not an INI text");
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // the text is stored without a BOM
  if (!platform::IsUtf8(text)) return Fail(in, "is not UTF-8 text");
  CCryptoIniMgrSeed model;
  model.SetText(platform::FromUtf8(text));
  int status = 0;
  return Save(out, model, status) ? 0 : status;
}

int Decode(const std::string& file) {
  CCryptoIniMgrSeed model;
  int status = 0;
  if (!Load(file, model, status)) return status;
  const std::string text = platform::ToUtf8(model.GetText());
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Get(const std::string& file, const std::string& section, const std::string& key) {
  CCryptoIniMgrSeed model;
  int status = 0;
  if (!Load(file, model, status)) return status;
  const std::wstring wide_section = platform::FromUtf8(section);
  const std::wstring wide_key = platform::FromUtf8(key);
  // A value cannot hold a line feed, so this default never stands for a real value.
  const std::wstring absent = L"\n";
  const std::wstring value = model.GetString(wide_section.c_str(), wide_key.c_str(), absent.c_str());
  if (value == absent) return Fail(file, "[" + section + "] " + key + " is not set");
  std::printf("%s\n", platform::ToUtf8(value).c_str());
  return 0;
}

bool HasBlankAtAnEnd(const std::wstring& text) {
  return !text.empty() && (IsWideSpace(text.front()) || IsWideSpace(text.back()));
}

bool HasQuoteAtAnEnd(const std::wstring& text) {
  return !text.empty() && (text.front() == L'"' || text.back() == L'"');
}

// Why the INI text could not give a setting back as it is asked for, or "" when it can: the
// parser trims blanks around names and values, strips double quotes at the ends of section
// names and values, reads "[" at a line's start as a section and ";" as a comment, cuts a key at
// its first "=" and a section name at its first "]", and splits the text into lines.
std::string Unstorable(const std::string& section, const std::string& key, const std::string& value) {
  for (const std::string* text : {&section, &key, &value}) {
    if (!platform::IsUtf8(*text)) return "section, key and value must be UTF-8 text";
    if (text->find_first_of("\r\n") != std::string::npos) {
      return "section, key and value must be one line each";
    }
  }
  const std::wstring wide_section = platform::FromUtf8(section);
  const std::wstring wide_key = platform::FromUtf8(key);
  const std::wstring wide_value = platform::FromUtf8(value);
  if (HasBlankAtAnEnd(wide_section) || HasQuoteAtAnEnd(wide_section) ||
      section.find(']') != std::string::npos || section.starts_with('[')) {
    return "a section name cannot start with \"[\", hold \"]\", or start or end with a blank or "
           "a double quote";
  }
  if (HasBlankAtAnEnd(wide_key) || key.find('=') != std::string::npos || key.starts_with(';') ||
      key.starts_with('[')) {
    return "a key cannot start with \";\" or \"[\", hold \"=\", or start or end with a blank";
  }
  if (HasBlankAtAnEnd(wide_value) || HasQuoteAtAnEnd(wide_value)) {
    return "a value cannot start or end with a blank or a double quote";
  }
  return {};
}

int Set(const std::string& file, const std::string& section, const std::string& key,
        const std::string& value) {
  if (const std::string reason = Unstorable(section, key, value); !reason.empty()) {
    std::fprintf(stderr, "cfgtool: %s: the file could not give it back as written\n",
                 reason.c_str());
    return 2;
  }
  CCryptoIniMgrSeed model;
  int status = 0;
  if (!Load(file, model, status)) return status;
  const std::wstring wide_section = platform::FromUtf8(section);
  const std::wstring wide_key = platform::FromUtf8(key);
  const std::wstring wide_value = platform::FromUtf8(value);
  model.WriteString(wide_section.c_str(), wide_key.c_str(), wide_value.c_str());
  return Save(file, model, status) ? 0 : status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "encode" && args.size() == 3) return Encode(args[1], args[2]);
  if (command == "decode" && args.size() == 2) return Decode(args[1]);
  if (command == "get" && args.size() == 4) return Get(args[1], args[2], args[3]);
  if (command == "set" && args.size() == 5) return Set(args[1], args[2], args[3], args[4]);
  return Usage();
}
