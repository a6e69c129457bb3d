// The first 44 bytes are a key file, the rest a log file; a key file that does not parse is
// replaced by a fixed valid one, so that the log parser is reached every time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/logread/log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t keySize = size < 44 ? size : 44;
  const std::vector<BYTE> keyBytes(data, data + keySize);
  const std::vector<BYTE> logBytes(data + keySize, data + size);
  std::string error;
  auto key = logread::ParseKeyFile(keyBytes, kXteaDefaultKeyInitial, error);
  if (!key) {
    key = logread::KeyFile{};
    key->identity = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    key->cipherType = 12;
    key->keyNumber = 1;
  }
  (void)logread::ParseLog(logBytes, *key, error);
  (void)logread::SplitLines(std::string(logBytes.begin(), logBytes.end()));
  return 0;
}
