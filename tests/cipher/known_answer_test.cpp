// Runs every published known-answer vector of tests/cipher/data through the library: block
// ciphers encipher In to Out and decipher it back, digests hash Text (or In), Repeat times over.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cipher/has160.h"
#include "cipher/seed.h"
#include "cipher/sha256.h"
#include "cipher_under_test.h"
#include "vector_file.h"

namespace {

using cipher_test::Bytes;
using cipher_test::ToHex;
using cipher_test::VectorCase;

struct BlockCipherUnderTest {
  std::function<Bytes(const Bytes& key, const Bytes& in)> encrypt;
  std::function<Bytes(const Bytes& key, const Bytes& in)> decrypt;
};

struct DigestUnderTest {
  std::function<Bytes(const Bytes& message, long repeat)> digest;
};

BlockCipherUnderTest Seed() {
  auto run = [](bool decrypt) {
    return [decrypt](const Bytes& key, const Bytes& in) {
      SeedRoundKeys keys;
      SeedKeySchedule(key.data(), &keys);
      Bytes out(in.size());
      (decrypt ? SeedEcbDecrypt : SeedEcbEncrypt)(out.data(), in.data(), in.size(), &keys);
      return out;
    };
  };
  return {run(false), run(true)};
}

template <class Context, class Init, class Update, class Final>
DigestUnderTest Digest(std::size_t size, Init init, Update update, Final final) {
  return {[=](const Bytes& message, long repeat) {
    Context context;
    init(&context);
    for (long i = 0; i < repeat; ++i) {
      update(&context, message.data(), static_cast<std::uint32_t>(message.size()));
    }
    Bytes digest(size);
    final(&context, digest.data());
    return digest;
  }};
}

// The library's other ciphers, through their ECB functions.
BlockCipherUnderTest Ecb(const std::string& name) {
  const auto& cipher = cipher_test::CipherNamed(name);
  auto run = [&cipher](cipher_test::Mode mode) {
    return [&cipher, mode](const Bytes& key, const Bytes& in) {
      Bytes iv;
      return cipher.Run(key, mode, in, iv);
    };
  };
  return {run(cipher_test::Mode::kEcbEncrypt), run(cipher_test::Mode::kEcbDecrypt)};
}

const std::map<std::string, BlockCipherUnderTest>& BlockCiphers() {
  static const std::map<std::string, BlockCipherUnderTest> ciphers = {
      {"SEED", Seed()},
      {"AES-128", Ecb("AES-128")},
      {"AES-192", Ecb("AES-192")},
      {"AES-256", Ecb("AES-256")},
      {"TDES-2", Ecb("TDES-2")},
      {"TDES-3", Ecb("TDES-3")},
      {"Blowfish", Ecb("Blowfish")},
  };
  return ciphers;
}

const std::map<std::string, DigestUnderTest>& Digests() {
  static const std::map<std::string, DigestUnderTest> digests = {
      {"SHA-256", Digest<Sha256Context>(32, Sha256Init, Sha256Update, Sha256Final)},
      {"HAS-160", Digest<Has160Context>(20, Has160Init, Has160Update, Has160Final)},
  };
  return digests;
}

class KnownAnswer : public testing::TestWithParam<VectorCase> {};

TEST_P(KnownAnswer, Matches) {
  const VectorCase& v = GetParam();
  SCOPED_TRACE(v.file + ":" + std::to_string(v.line));
  if (auto cipher = BlockCiphers().find(v.algorithm); cipher != BlockCiphers().end()) {
    const Bytes key = v.Hex("Key"), in = v.Hex("In"), out = v.Hex("Out");
    EXPECT_EQ(ToHex(cipher->second.encrypt(key, in)), ToHex(out));
    EXPECT_EQ(ToHex(cipher->second.decrypt(key, out)), ToHex(in));
  } else if (auto digest = Digests().find(v.algorithm); digest != Digests().end()) {
    const Bytes message = v.Has("Text") ? cipher_test::FromText(v.Text("Text")) : v.Hex("In");
    const long repeat = v.Has("Repeat") ? std::stol(v.Text("Repeat")) : 1;
    EXPECT_EQ(ToHex(digest->second.digest(message, repeat)), ToHex(v.Hex("Out")));
  } else {
    FAIL() << "no runner for algorithm " << v.algorithm;
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, KnownAnswer,
                         testing::ValuesIn(cipher_test::LoadVectorFolder(DL_SOURCE_DIR
                                                                         "/tests/cipher/data")),
                         [](const auto& p) { return p.param.Name(); });

}  // namespace
