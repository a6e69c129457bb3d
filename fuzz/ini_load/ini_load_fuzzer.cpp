// The configuration file's loader over any bytes. A digest check in front of everything else
// would leave the rest unreached, so the first byte chooses what the remaining bytes are:
//   0  a whole file, as it is (classification, header and digest checks);
//   1  cipher text, put into a file with the right header and digest (decipherment, padding);
//   2  a plain text, enciphered under the build's key into a file (the zero-byte cut, the text
//      conversion and the parse after a load that succeeds).
// The loader and the diagnosis must agree, and an enciphered text must load back as it was.
#include "Common/CryptoIniMgrSeed.h"
#include "cipher/crypt_buf.h"
#include "platform/text/text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace {

// A file of the current form around cipher text, with the digest that matches it.
std::vector<BYTE> FileAround(std::span<const BYTE> cipher) {
  std::vector<BYTE> file = IniFileBytes(cipher);
  if (file.empty()) std::abort();
  return file;
}

// Loads the bytes and checks that the loader and the diagnosis tell the same story.
bool Load(std::span<const BYTE> bytes, CCryptoIniMgrSeed& model) {
  const BOOL loaded = model.LoadCipherBuffer(bytes);
  const IniFileProblem problem = DiagnoseIniFile(bytes);
  // A file that loads has no problem, or decipherable padding over what is no UTF-8 text.
  if (loaded && problem != IniFileProblem::kNone && problem != IniFileProblem::kAnotherKey) {
    std::abort();
  }
  if (!loaded && problem == IniFileProblem::kNone) std::abort();
  model.GetString(L"common", L"master_url", nullptr);
  model.GetInt(L"proxy", L"port");
  return loaded != FALSE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const BYTE> rest(data + 1, size - 1);
  CCryptoIniMgrSeed model;
  switch (data[0] % 3) {
    case 0:
      Load(rest, model);
      break;
    case 1:
      Load(FileAround(rest), model);
      break;
    default: {
      UniqueCryptBuf cipher(EncryptIniText(rest.data(), static_cast<std::int32_t>(rest.size())));
      if (!cipher) std::abort();
      if (!Load(FileAround({cipher->data, static_cast<std::size_t>(cipher->len)}), model)) std::abort();
      // The text comes back up to its first zero byte.
      const std::string_view plain(reinterpret_cast<const char*>(rest.data()), rest.size());
      if (model.GetText() != platform::FromUtf8(plain.substr(0, plain.find('\0')))) std::abort();
      break;
    }
  }
  return 0;
}
