// SHA-256 and HAS-160 beyond the published vectors: every message length around the padding
// boundaries against OpenSSL and rhash, and the same digest however the message is cut.

#include <gtest/gtest.h>

#include <functional>

#include "cipher/has160.h"
#include "cipher/sha256.h"
#include "openssl_peer.h"
#include "rhash_peer.h"

namespace {

using cipher_test::Bytes;
using cipher_test::ToHex;

// Hashes `message` fed in pieces of `piece` bytes (0: in one piece).
Bytes Sha256InPieces(const Bytes& message, std::size_t piece) {
  Sha256Context context;
  Sha256Init(&context);
  for (std::size_t at = 0; at < message.size(); at += piece ? piece : message.size()) {
    const std::size_t n = std::min(piece ? piece : message.size(), message.size() - at);
    Sha256Update(&context, message.data() + at, static_cast<std::uint32_t>(n));
  }
  Bytes digest(32);
  Sha256Final(&context, digest.data());
  return digest;
}

Bytes Has160InPieces(const Bytes& message, std::size_t piece) {
  Has160Context context;
  Has160Init(&context);
  for (std::size_t at = 0; at < message.size(); at += piece ? piece : message.size()) {
    const std::size_t n = std::min(piece ? piece : message.size(), message.size() - at);
    Has160Update(&context, message.data() + at, static_cast<std::uint32_t>(n));
  }
  Bytes digest(20);
  Has160Final(&context, digest.data());
  return digest;
}

// Messages of every length from 0 to 200 bytes cover one and two final blocks (55, 56, 63, 64
// bytes and the same past each further block).
std::vector<Bytes> MessagesOfEveryLength() {
  std::vector<Bytes> messages;
  const Bytes source = cipher_test::RandomBytes(200);
  for (std::size_t n = 0; n <= 200; ++n) messages.emplace_back(source.begin(), source.begin() + n);
  return messages;
}

TEST(Sha256, AgreesWithOpenSslForEveryLengthUpTo200) {
  for (const Bytes& message : MessagesOfEveryLength()) {
    Bytes oneCall(32);
    Sha256(message.data(), static_cast<std::uint32_t>(message.size()), oneCall.data());
    EXPECT_EQ(ToHex(oneCall), ToHex(cipher_test::OpenSslDigest("SHA256", message)))
        << message.size() << " bytes";
  }
}

TEST(Has160, AgreesWithRhashForEveryLengthUpTo200) {
  const std::vector<Bytes> messages = MessagesOfEveryLength();
  const std::vector<std::string> peer = cipher_test::RhashHas160(messages);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(ToHex(Has160InPieces(messages[i], 0)), peer[i]) << messages[i].size() << " bytes";
  }
}

struct DigestInPieces {
  const char* name;
  std::function<Bytes(const Bytes&, std::size_t)> run;
};

class PieceSizes : public testing::TestWithParam<DigestInPieces> {};

TEST_P(PieceSizes, EveryPieceSizeFrom1To130GivesTheSameDigest) {
  const Bytes message = cipher_test::RandomBytes(1000);
  const Bytes whole = GetParam().run(message, 0);
  for (std::size_t piece = 1; piece <= 130; ++piece) {
    EXPECT_EQ(ToHex(GetParam().run(message, piece)), ToHex(whole)) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Digests, PieceSizes,
                         testing::Values(DigestInPieces{"Sha256", Sha256InPieces},
                                         DigestInPieces{"Has160", Has160InPieces}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Sha256, FinalWithoutDigestOnlyClearsTheFirstStateWord) {
  Sha256Context context;
  Sha256Init(&context);
  Sha256Update(&context, "abc", 3);
  const Sha256Context before = context;
  Sha256Final(&context, nullptr);
  EXPECT_EQ(context.state[0], 0u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(context.state[i], before.state[i]) << i;
  EXPECT_EQ(context.countLow, before.countLow);
}

TEST(Sha256, InitIgnoresANullContext) { Sha256Init(nullptr); }

}  // namespace
