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
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = std::size_t{16} << 20;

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

std::string OpenError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_NOT_ENOUGH_MEMORY: return "too large";
    default: return "cannot be read (error " + std::to_string(error) + ")";
  }
}

std::uint32_t U32At(const std::vector<BYTE>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[offset + static_cast<std::size_t>(i)];
  return value;
}

// Why a configuration file's bytes were refused, in words.
std::string Diagnose(const std::vector<BYTE>& bytes) {
  switch (ClassifyIniFile(bytes)) {
    case INI_FORM_PLAIN_KEY: return "a key-text file, not a configuration file";
    case INI_FORM_HAS160: return "an old-style (HAS-160) configuration file, which is not read";
    case INI_FORM_SHA256: return "cannot be deciphered with this build's key (made with another key?)";
    default: break;
  }
  if (bytes.size() < 12) return "truncated (shorter than its header)";
  const std::uint32_t form = U32At(bytes, 0);
  if (form != INI_FORM_SHA256 && form != INI_FORM_HAS160) {
    return "not a configuration file (unknown form)";
  }
  const std::uint64_t end = 12 + static_cast<std::uint64_t>(U32At(bytes, 4)) + U32At(bytes, 8);
  if (end > bytes.size()) return "truncated (its lengths run past the end of the file)";
  return "damaged (its digest does not match its contents)";
}

bool Load(const std::string& file, CCryptoIniMgrSeed& model, int& status) {
  const std::wstring path = platform::FromUtf8(file);
  std::vector<BYTE> bytes;
  if (!platform::ReadWholeFile(path, platform::FILE_SHARE_READ, bytes, kMaxInput)) {
    status = Fail(file, OpenError(GetLastError()));
    return false;
  }
  if (!model.LoadCipherBuffer(bytes)) {
    status = Fail(file, Diagnose(bytes));
    return false;
  }
  return true;
}

bool Save(const std::string& file, CCryptoIniMgrSeed& model, int& status) {
  if (model.SaveFile(platform::FromUtf8(file))) return true;
  status = Fail(file, "cannot be written: " + OpenError(GetLastError()));
  return false;
}

int Encode(const std::string& in, const std::string& out) {
  std::vector<BYTE> bytes;
  if (!platform::ReadWholeFile(platform::FromUtf8(in), platform::FILE_SHARE_READ, bytes, kMaxInput)) {
    return Fail(in, OpenError(GetLastError()));
  }
  std::string text(bytes.begin(), bytes.end());
  if (text.find('\0') != std::string::npos) return Fail(in, "holds a zero byte: not an INI text");
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // the text is stored without a BOM
  if (platform::ToUtf8(platform::FromUtf8(text)) != text) return Fail(in, "is not UTF-8 text");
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

int Set(const std::string& file, const std::string& section, const std::string& key,
        const std::string& value) {
  // What the file could not give back: line breaks, a key that would read as a comment or a
  // section line, a "=" in a key, a "]" in a section name.
  if (section.find_first_of("\r\n]") != std::string::npos ||
      key.find_first_of("\r\n=") != std::string::npos || key.starts_with(';') ||
      key.starts_with('[') || value.find_first_of("\r\n") != std::string::npos) {
    std::fputs("cfgtool: section, key and value must be one line each; a section holds no \"]\", "
               "a key no \"=\" and does not start with \";\" or \"[\"\n",
               stderr);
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
