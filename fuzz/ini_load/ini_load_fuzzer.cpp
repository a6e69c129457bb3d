// The configuration file's loader over any bytes: classification, digest check, decipherment.
#include "Common/CryptoIniMgrSeed.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CCryptoIniMgrSeed model;
  model.LoadCipherBuffer(std::span<const BYTE>(data, size));
  model.GetString(L"common", L"master_url", nullptr);
  return 0;
}
