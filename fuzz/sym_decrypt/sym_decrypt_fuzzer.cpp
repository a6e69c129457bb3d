// Feeds any bytes to the dispatcher's decipherment, with any algorithm id, mode, key, IV and
// feedback segment, in two chained calls; a valid cipher in ECB must also round-trip the bytes.
//
// Input: [algorithm] [mode] [segment] [key length] key... iv(16) text...

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cipher/sym_crypt.h"

namespace {

constexpr std::int32_t kKnownIds[] = {SYM_ALG_TDES2,  SYM_ALG_TDES3,  SYM_ALG_BLOWFISH,
                                      SYM_ALG_SEED,   SYM_ALG_AES128, SYM_ALG_AES192,
                                      SYM_ALG_AES256};
constexpr std::size_t kKnownCount = sizeof kKnownIds / sizeof kKnownIds[0];

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return size_ ? (--size_, *data_++) : 0; }
  const std::uint8_t* Take(std::size_t n, std::size_t* taken) {
    *taken = n < size_ ? n : size_;
    const std::uint8_t* p = data_;
    data_ += *taken;
    size_ -= *taken;
    return p;
  }
  std::size_t left() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

UniqueCryptBuf Buffer(const std::uint8_t* bytes, std::size_t n) {
  return UniqueCryptBuf(CryptBufFromBytes(static_cast<std::int32_t>(n), bytes, nullptr));
}

void DecryptTwice(SymContext* context, const UniqueCryptBuf& text, std::int32_t mode) {
  const std::int32_t half = text->len / 2;
  const UniqueCryptBuf first = Buffer(text->data, static_cast<std::size_t>(half));
  const UniqueCryptBuf second =
      Buffer(text->data + half, static_cast<std::size_t>(text->len - half));
  CryptStatus status = 0;
  UniqueCryptBuf a(SymDecryptBuffer(context, first.get(), mode, &status));
  UniqueCryptBuf b(SymDecryptBuffer(context, second.get(), mode, &status));
  if (a && a->len > first->len) __builtin_trap();
  if (b && b->len > second->len) __builtin_trap();
}

void RoundTrip(SymContext* context, const UniqueCryptBuf& text) {
  CryptStatus status = 0;
  const UniqueCryptBuf cipher(SymEncryptBuffer(text.get(), context, &status));
  if (!cipher) __builtin_trap();
  const UniqueCryptBuf back(SymDecryptBuffer(context, cipher.get(), SYM_MODE_ECB, &status));
  if (!back || back->len != text->len ||
      std::memcmp(back->data, text->data, static_cast<std::size_t>(text->len)) != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint8_t selector = in.Byte();
  const bool knownId = selector < 0xe0;
  const std::int32_t algorithm = knownId ? kKnownIds[selector % kKnownCount] : selector - 0xe0;
  const std::uint8_t modeByte = in.Byte();
  const std::int32_t mode = modeByte % 7;  // 1..4 and a few that are not modes
  const auto segment = static_cast<std::int8_t>(in.Byte());
  std::size_t keyLength = 0, ivLength = 0, textLength = 0;
  const std::uint8_t* key = in.Take(in.Byte(), &keyLength);
  const std::uint8_t* iv = in.Take(16, &ivLength);
  const std::uint8_t* text = in.Take(in.left(), &textLength);

  const UniqueCryptBuf keyBuffer = Buffer(key, keyLength);
  const UniqueCryptBuf ivBuffer = Buffer(iv, ivLength);
  const UniqueCryptBuf textBuffer = Buffer(text, textLength);
  SymContext context{};
  SymInitContext(algorithm, mode, &context, keyBuffer.get(), ivBuffer.get(), nullptr);
  // A caller filling the context itself may set any segment, including none at all.
  if (modeByte & 0x80) context.segment = segment;

  DecryptTwice(&context, textBuffer, mode);
  if (knownId) RoundTrip(&context, textBuffer);
  SymReleaseContext(&context);
  return 0;
}
