#include "Common/XteaCrypt.h"

#include <cstdint>
#include <mutex>

namespace {

// The three constants that differ from published XTEA; the file formats depend on them.
constexpr std::uint32_t kDelta = 0x5A4436C0;
constexpr int kRounds = 31;
constexpr int kSecondIndexShift = 13;
// Deciphering walks the sums back from where enciphering ended: 31 times delta.
constexpr std::uint32_t kDecipherStartSum = static_cast<std::uint32_t>(kDelta * kRounds);
static_assert(kDecipherStartSum == 0xEE42A140);

std::mutex g_defaultKeyMutex;
XteaKey g_defaultKey = kXteaDefaultKeyInitial;

std::uint32_t LoadLe32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreLe32(BYTE* p, std::uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

std::uint32_t Mix(std::uint32_t v) { return ((v >> 5) ^ (v << 4)) + v; }

void EncipherBlock(const std::uint32_t k[4], BYTE* block) {
  std::uint32_t y = LoadLe32(block), z = LoadLe32(block + 4), sum = 0;
  for (int round = 0; round < kRounds; ++round) {
    y += Mix(z) ^ (sum + k[sum & 3]);
    sum += kDelta;
    z += Mix(y) ^ (sum + k[(sum >> kSecondIndexShift) & 3]);
  }
  StoreLe32(block, y);
  StoreLe32(block + 4, z);
}

void DecipherBlock(const std::uint32_t k[4], BYTE* block) {
  std::uint32_t y = LoadLe32(block), z = LoadLe32(block + 4), sum = kDecipherStartSum;
  for (int round = 0; round < kRounds; ++round) {
    z -= Mix(y) ^ (sum + k[(sum >> kSecondIndexShift) & 3]);
    sum -= kDelta;
    y -= Mix(z) ^ (sum + k[sum & 3]);
  }
  StoreLe32(block, y);
  StoreLe32(block + 4, z);
}

}  // namespace

XteaKey GetXteaDefaultKey() {
  std::lock_guard lock(g_defaultKeyMutex);
  return g_defaultKey;
}

void SetXteaDefaultKey(const XteaKey& key) {
  std::lock_guard lock(g_defaultKeyMutex);
  g_defaultKey = key;
}

int XteaCrypt(const BYTE* key, BYTE* data, int length, int direction) {
  const XteaKey keyBytes = key != nullptr ? XteaKey{} : GetXteaDefaultKey();
  const BYTE* source = key != nullptr ? key : keyBytes.data();
  const std::uint32_t k[4] = {LoadLe32(source), LoadLe32(source + 4), LoadLe32(source + 8),
                              LoadLe32(source + 12)};
  for (int offset = 0; data != nullptr && offset + 8 <= length; offset += 8) {
    if (direction != 0) {
      EncipherBlock(k, data + offset);
    } else {
      DecipherBlock(k, data + offset);
    }
  }
  return 1;
}
