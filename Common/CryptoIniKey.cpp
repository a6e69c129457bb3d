// The key string of the configuration file. Its value is the build setting DL_INI_KEY; the
// program holds it only as masked characters written as octal digits, and builds the string
// anew for every cipher call.
#include "Common/CryptoIniMgrSeed.h"
#include "Common/IniKeySetting.h"

#include <array>
#include <cmath>
#include <string.h>

namespace {

constexpr std::size_t kKeyLength = 13;
static_assert(sizeof(DL_INI_KEY_SETTING) / sizeof(wchar_t) == kKeyLength + 1,
              "the configuration key string has 13 characters");

// The decimal number whose digits are the octal digits of value: 65 -> 101.
consteval int ToOctalDigits(unsigned value) {
  int digits = 0;
  for (int place = 1; value != 0; value /= 8, place *= 10) digits += static_cast<int>(value % 8) * place;
  return digits;
}

constexpr unsigned kMaskCharacters[3] = {0x5A, 0x13, 0x6C};

constexpr std::array<int, 3> kMask = {ToOctalDigits(kMaskCharacters[0]),
                                      ToOctalDigits(kMaskCharacters[1]),
                                      ToOctalDigits(kMaskCharacters[2])};

consteval std::array<int, kKeyLength> MaskedKey() {
  constexpr wchar_t key[] = DL_INI_KEY_SETTING;
  std::array<int, kKeyLength> out {};
  for (std::size_t i = 0; i < kKeyLength; ++i) {
    out[i] = ToOctalDigits(static_cast<unsigned>(key[i]) ^ kMaskCharacters[i % 3]);
  }
  return out;
}

constexpr std::array<int, kKeyLength> kMaskedKey = MaskedKey();

// Reads the constants through volatile so that the compiler keeps them masked in the program.
template <std::size_t N>
std::array<int, N> WorkingCopy(const std::array<int, N>& constants) {
  std::array<int, N> copy {};
  const volatile int* source = constants.data();
  for (std::size_t i = 0; i < N; ++i) copy[i] = source[i];
  return copy;
}

std::wstring Decode(std::array<int, kKeyLength>& digits) {
  std::wstring text(kKeyLength, L'\0');
  for (std::size_t i = 0; i < kKeyLength; ++i) {
    text[i] = static_cast<wchar_t>(static_cast<int>(OctalDigitsToInt(digits[i])) & 0xFFFF);
  }
  explicit_bzero(digits.data(), sizeof digits);
  return text;
}

}  // namespace

double OctalDigitsToInt(int digits) {
  double value = 0;
  for (int position = 0; digits != 0; digits /= 10, ++position) {
    value += (digits % 10) * std::pow(8.0, position);
  }
  return value;
}

std::wstring XorUnmaskString(const std::wstring& text) {
  std::array<int, 3> digits = WorkingCopy(kMask);
  wchar_t mask[3];
  for (std::size_t i = 0; i < 3; ++i) {
    mask[i] = static_cast<wchar_t>(static_cast<int>(OctalDigitsToInt(digits[i])) & 0xFFFF);
  }
  explicit_bzero(digits.data(), sizeof digits);
  std::wstring out = text;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<wchar_t>(out[i] ^ mask[i % 3]);
  explicit_bzero(mask, sizeof mask);
  return out;
}

std::wstring BuildIniKey() {
  std::array<int, kKeyLength> digits = WorkingCopy(kMaskedKey);
  return XorUnmaskString(Decode(digits));
}
