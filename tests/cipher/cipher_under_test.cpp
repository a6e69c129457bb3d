#include "cipher_under_test.h"

#include <stdexcept>

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "cipher/des.h"
#include "cipher/seed.h"
#include "cipher/sym_crypt.h"

namespace cipher_test {

namespace {

CipherUnderTest Aes(int bits, std::int32_t id) {
  return {"AES-" + std::to_string(bits), id, static_cast<std::size_t>(bits / 8), 16,
          "AES-" + std::to_string(bits),
          [](const Bytes& key, Mode mode, std::uint8_t* out, const std::uint8_t* in,
             std::size_t length, std::uint8_t* iv, int segment) {
            AesContext context{};
            const int direction = mode == Mode::kEcbDecrypt || mode == Mode::kCbcDecrypt
                                      ? AES_DIRECTION_DECRYPT
                                      : AES_DIRECTION_ENCRYPT;
            AesSetKey(&context, key.data(), static_cast<int>(key.size()), direction);
            switch (mode) {
              case Mode::kEcbEncrypt: AesEcbEncrypt(&context, out, in, length); break;
              case Mode::kEcbDecrypt: AesEcbDecrypt(&context, out, in, length); break;
              case Mode::kCbcDecrypt: AesCbcDecrypt(&context, out, in, length, iv); break;
              case Mode::kCfbDecrypt: AesCfbDecrypt(&context, out, in, length, iv, segment); break;
              case Mode::kOfb: AesOfb(&context, out, in, length, iv, segment); break;
            }
          }};
}

// SEED and triple DES: a fixed key length and one schedule for both directions.
template <class Schedule, auto KeySchedule, auto EcbEncrypt, auto EcbDecrypt, auto Cbc, auto Cfb,
          auto Out>
CipherUnderTest FixedKey(const std::string& name, std::int32_t id, std::size_t keySize,
                         std::size_t blockSize, const std::string& openssl) {
  return {name, id, keySize, blockSize, openssl,
          [](const Bytes& key, Mode mode, std::uint8_t* out, const std::uint8_t* in,
             std::size_t length, std::uint8_t* iv, int segment) {
            Schedule schedule;
            KeySchedule(key.data(), &schedule);
            switch (mode) {
              case Mode::kEcbEncrypt: EcbEncrypt(out, in, length, &schedule); break;
              case Mode::kEcbDecrypt: EcbDecrypt(out, in, length, &schedule); break;
              case Mode::kCbcDecrypt: Cbc(&schedule, out, in, length, iv); break;
              case Mode::kCfbDecrypt: Cfb(&schedule, out, in, length, iv, segment); break;
              case Mode::kOfb: Out(&schedule, out, in, length, iv, segment); break;
            }
          }};
}

CipherUnderTest Blowfish() {
  return {"Blowfish", SYM_ALG_BLOWFISH, 16, 8, "BF",
          [](const Bytes& key, Mode mode, std::uint8_t* out, const std::uint8_t* in,
             std::size_t length, std::uint8_t* iv, int segment) {
            BlowfishKey state;
            BlowfishSetKey(key.data(), static_cast<int>(key.size()), &state);
            switch (mode) {
              case Mode::kEcbEncrypt: BlowfishEcbEncrypt(out, in, length, &state); break;
              case Mode::kEcbDecrypt: BlowfishEcbDecrypt(out, in, length, &state); break;
              case Mode::kCbcDecrypt: BlowfishCbcDecrypt(&state, out, in, length, iv); break;
              case Mode::kCfbDecrypt:
                BlowfishCfbDecrypt(&state, out, in, length, iv, segment);
                break;
              case Mode::kOfb: BlowfishOfb(&state, out, in, length, iv, segment); break;
            }
          }};
}

}  // namespace

Bytes CipherUnderTest::Run(const Bytes& key, Mode mode, const Bytes& in, Bytes& iv,
                           int segment) const {
  // Room for a final partial block that the ECB functions write whole.
  Bytes out(in.size() + blockSize, 0);
  iv.resize(blockSize);
  run(key, mode, out.data(), in.data(), in.size(), iv.data(), segment);
  const bool wholeBlocks = mode == Mode::kEcbEncrypt;
  out.resize(wholeBlocks ? (in.size() + blockSize - 1) / blockSize * blockSize : in.size());
  return out;
}

const std::vector<CipherUnderTest>& AllCiphers() {
  static const std::vector<CipherUnderTest> ciphers = {
      FixedKey<Tdes2Schedule, Tdes2KeySchedule, Tdes2EcbEncrypt, Tdes2EcbDecrypt,
               Tdes2CbcDecrypt, Tdes2CfbDecrypt, Tdes2Ofb>("TDES-2", SYM_ALG_TDES2, 16, 8,
                                                           "DES-EDE"),
      FixedKey<Tdes3Schedule, Tdes3KeySchedule, Tdes3EcbEncrypt, Tdes3EcbDecrypt,
               Tdes3CbcDecrypt, Tdes3CfbDecrypt, Tdes3Ofb>("TDES-3", SYM_ALG_TDES3, 24, 8,
                                                           "DES-EDE3"),
      Blowfish(),
      FixedKey<SeedRoundKeys, SeedKeySchedule, SeedEcbEncrypt, SeedEcbDecrypt, SeedCbcDecrypt,
               SeedCfbDecrypt, SeedOfb>("SEED", SYM_ALG_SEED, 16, 16, "SEED"),
      Aes(128, SYM_ALG_AES128),
      Aes(192, SYM_ALG_AES192),
      Aes(256, SYM_ALG_AES256)};
  return ciphers;
}

const CipherUnderTest& CipherNamed(const std::string& name) {
  for (const auto& c : AllCiphers()) {
    if (c.name == name) return c;
  }
  throw std::invalid_argument("no cipher " + name);
}

}  // namespace cipher_test
