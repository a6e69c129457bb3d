// Configuration texts of growing size through the INI model and the enciphered file form.
// Prints one line per size:
//   config keys=<n> text_MB=<n> parse_s=<n> lookup_s=<n> write_s=<n> load_s=<n> load_us_per_key=<n>
// and then: config growth keys_ratio=<n> load_time_ratio=<n> per_key_ratio=<n>
// (per_key_ratio near 1 means the load time grows linearly with the number of keys).

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Common/CryptoIniMgrSeed.h"
#include "cipher/crypt_buf.h"
#include "platform/text/text.h"

namespace {

// The loader's limit on a file; the largest text stays just below it.
constexpr std::size_t kLargestFile = kMaxIniFileSize;

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::wstring KeyName(std::size_t i) { return L"key" + std::to_wstring(i); }

// A text of one section per 1000 keys, each line "keyN=valueN".
std::wstring MakeText(std::size_t keys) {
  std::wstring text;
  for (std::size_t i = 0; i < keys; ++i) {
    if (i % 1000 == 0) text += L"[section" + std::to_wstring(i / 1000) + L"]\r\n";
    text += KeyName(i) + L"=value" + std::to_wstring(i) + L"\r\n";
  }
  return text;
}

// The bytes of an enciphered file holding the text, made through the model's own save path.
std::vector<BYTE> MakeFile(const std::wstring& text) {
  const std::string plain = platform::ToUtf8(text);
  UniqueCryptBuf cipher(EncryptIniText(reinterpret_cast<const BYTE*>(plain.data()),
                                       static_cast<std::int32_t>(plain.size())));
  return IniFileBytes({cipher->data, static_cast<std::size_t>(cipher->len)});
}

struct Result {
  std::size_t keys;
  double load_s;
};

Result Measure(std::size_t keys) {
  const std::wstring text = MakeText(keys);
  CIniMgr model;
  const double parse_s = Seconds([&] { model.SetText(text); });
  std::size_t found = 0;
  const double lookup_s = Seconds([&] {
    for (std::size_t i = 0; i < keys; ++i) {
      const std::wstring section = L"section" + std::to_wstring(i / 1000);
      found += !model.GetString(section.c_str(), KeyName(i).c_str(), L"").empty();
    }
  });
  const double write_s = Seconds([&] { model.WriteString(L"section0", L"key0", L"changed"); });
  const std::vector<BYTE> file = MakeFile(text);
  CCryptoIniMgrSeed loaded;
  BOOL ok = FALSE;
  const double load_s = Seconds([&] { ok = loaded.LoadCipherBuffer(file); });
  if (found != keys || !ok || file.size() > kLargestFile) {
    std::fprintf(stderr, "config_bench: %zu keys: wrong results\n", keys);
    std::exit(1);
  }
  std::printf("config keys=%zu text_MB=%.1f parse_s=%.3f lookup_s=%.3f write_s=%.3f load_s=%.3f "
              "load_us_per_key=%.3f\n",
              keys, file.size() / 1e6, parse_s, lookup_s, write_s, load_s, load_s * 1e6 / keys);
  std::fflush(stdout);
  return {keys, load_s};
}

}  // namespace

int main() {
  // "keyN=valueN\r\n" is about 25 bytes at the largest size.
  const std::size_t largest = kLargestFile / 26;
  std::vector<Result> results;
  for (std::size_t keys : {std::size_t{25000}, std::size_t{50000}, std::size_t{100000},
                           std::size_t{200000}, largest}) {
    results.push_back(Measure(keys));
  }
  const Result& small = results.front();
  const Result& large = results.back();
  const double keys_ratio = static_cast<double>(large.keys) / small.keys;
  const double time_ratio = large.load_s / small.load_s;
  std::printf("config growth keys_ratio=%.1f load_time_ratio=%.1f per_key_ratio=%.2f\n", keys_ratio,
              time_ratio, time_ratio / keys_ratio);
  return 0;
}
