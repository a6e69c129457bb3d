// Every cipher and mode of the library against OpenSSL over random keys, IVs and texts. Each
// case deciphers in two calls, so the chaining value left in the IV is checked as well.

#include <gtest/gtest.h>

#include "cipher_under_test.h"
#include "openssl_peer.h"

namespace {

using cipher_test::Bytes;
using cipher_test::CipherUnderTest;
using cipher_test::Mode;
using cipher_test::ToHex;

struct CrossCheck {
  std::string cipher;
  Mode mode;
  int segment;       // CFB and OFB
  std::string peer;  // OpenSSL cipher name, or empty: the segment-feedback reference over ECB

  std::string Name() const {
    static const char* const kModes[] = {"EcbEncrypt", "EcbDecrypt", "CbcDecrypt", "CfbDecrypt",
                                         "Ofb"};
    std::string name = cipher + "_" + kModes[static_cast<int>(mode)];
    if (segment) name += "_segment" + std::to_string(segment);
    if (segment && !peer.empty()) name += "_native";
    for (char& c : name) {
      if (c == '-') c = '_';
    }
    return name;
  }
};

void PrintTo(const CrossCheck& check, std::ostream* os) { *os << check.Name(); }

std::vector<CrossCheck> AllCrossChecks() {
  std::vector<CrossCheck> checks;
  for (const CipherUnderTest& c : cipher_test::AllCiphers()) {
    const int block = static_cast<int>(c.blockSize);
    checks.push_back({c.name, Mode::kEcbEncrypt, 0, c.openssl + "-ECB"});
    checks.push_back({c.name, Mode::kEcbDecrypt, 0, c.openssl + "-ECB"});
    checks.push_back({c.name, Mode::kCbcDecrypt, 0, c.openssl + "-CBC"});
    checks.push_back({c.name, Mode::kCfbDecrypt, block, c.openssl + "-CFB"});
    checks.push_back({c.name, Mode::kOfb, block, c.openssl + "-OFB"});
    // Segments shorter than the block: the one the dispatcher uses (8) and two odd ones.
    for (int segment : {1, 3, 8}) {
      if (segment >= block) continue;
      checks.push_back({c.name, Mode::kCfbDecrypt, segment, ""});
      checks.push_back({c.name, Mode::kOfb, segment, ""});
    }
    // One-byte CFB where OpenSSL has it itself.
    if (c.openssl.rfind("AES", 0) == 0 || c.openssl == "DES-EDE3") {
      checks.push_back({c.name, Mode::kCfbDecrypt, 1, c.openssl + "-CFB8"});
    }
  }
  return checks;
}

class OpenSslCrossCheck : public testing::TestWithParam<CrossCheck> {};

// What OpenSSL (or the reference) makes of the plain text: the cipher text for the modes that
// are checked by deciphering, the expected output for the others.
Bytes PeerOutput(const CrossCheck& check, const CipherUnderTest& cipher, const Bytes& key,
                 const Bytes& iv, const Bytes& plain) {
  if (check.peer.empty()) {
    return cipher_test::ReferenceFeedbackEncrypt(cipher.openssl + "-ECB", key, iv, plain,
                                                 check.segment, check.mode == Mode::kOfb);
  }
  const bool needsIv = check.mode != Mode::kEcbEncrypt && check.mode != Mode::kEcbDecrypt;
  return cipher_test::OpenSslCrypt(check.peer, true, key, needsIv ? iv : Bytes{}, plain);
}

TEST_P(OpenSslCrossCheck, AgreesOverRandomInputs) {
  const CrossCheck& check = GetParam();
  const CipherUnderTest& cipher = cipher_test::CipherNamed(check.cipher);
  for (int trial = 0; trial < 16; ++trial) {
    const Bytes key = cipher_test::RandomBytes(cipher.keySize);
    const Bytes iv = cipher_test::RandomBytes(cipher.blockSize);
    const Bytes plain = cipher_test::RandomBytes(96);  // a multiple of every block and segment
    const Bytes peer = PeerOutput(check, cipher, key, iv, plain);

    if (check.mode == Mode::kEcbEncrypt) {
      Bytes unused;
      EXPECT_EQ(ToHex(cipher.Run(key, check.mode, plain, unused)), ToHex(peer));
      continue;
    }
    // Everything else runs in two calls of 48 bytes with the IV carried from one to the next.
    const Bytes& in = check.mode == Mode::kOfb ? plain : peer;
    const Bytes& expected = check.mode == Mode::kOfb ? peer : plain;
    Bytes chain = iv;
    Bytes out = cipher.Run(key, check.mode, Bytes(in.begin(), in.begin() + 48), chain,
                           check.segment);
    const Bytes second = cipher.Run(key, check.mode, Bytes(in.begin() + 48, in.end()), chain,
                                    check.segment);
    out.insert(out.end(), second.begin(), second.end());
    EXPECT_EQ(ToHex(out), ToHex(expected)) << "trial " << trial;

    if (check.mode == Mode::kCbcDecrypt || check.mode == Mode::kCfbDecrypt) {
      // The chaining value is the last block of cipher text.
      EXPECT_EQ(ToHex(chain), ToHex(Bytes(peer.end() - static_cast<long>(cipher.blockSize),
                                          peer.end())));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, OpenSslCrossCheck, testing::ValuesIn(AllCrossChecks()),
                         [](const auto& p) { return p.param.Name(); });

}  // namespace
