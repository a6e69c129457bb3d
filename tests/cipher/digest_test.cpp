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

// Hashes `message` fed in pieces of `piece` bytes (0: in one piece), from the state in `context`.
template <class Context, class Update, class Final>
Bytes FeedInPieces(Context context, const Bytes& message, std::size_t piece, Update update,
                   Final final, std::size_t digestSize) {
  for (std::size_t at = 0; at < message.size(); at += piece ? piece : message.size()) {
    const std::size_t n = std::min(piece ? piece : message.size(), message.size() - at);
    update(&context, message.data() + at, static_cast<std::uint32_t>(n));
  }
  Bytes digest(digestSize);
  final(&context, digest.data());
  return digest;
}

Bytes Sha256InPieces(const Bytes& message, std::size_t piece) {
  Sha256Context context;
  Sha256Init(&context);
  return FeedInPieces(context, message, piece, Sha256Update, Sha256Final, 32);
}

Bytes Has160InPieces(const Bytes& message, std::size_t piece) {
  Has160Context context;
  Has160Init(&context);
  return FeedInPieces(context, message, piece, Has160Update, Has160Final, 20);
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

// A message of 2^29 + 100 bytes "a", just over 2^32 bits. The context starts from the state after
// its first 2^29 - 64 bytes (so the bit count's low word stands at 0xfffffe00), and the last 164
// bytes go in pieces of 50: the low word wraps inside the second piece and must carry into the
// high word. The chaining words are those of OpenSSL's SHA-256 context and of this library's
// HAS-160 after those bytes; the digests are the peers' over the whole message:
//   head -c 536871012 /dev/zero | tr '\0' a | openssl dgst -sha256   (rhash --has160 -)
constexpr std::uint32_t kLongPrefixBytes = (1u << 29) - 64;
constexpr std::size_t kLongTailBytes = 164;

struct LongMessage {
  const char* name;
  std::function<Bytes(const Bytes& tail)> finishFromPrefix;
  const char* digest;
};

void PrintTo(const LongMessage& m, std::ostream* os) { *os << m.name; }

Bytes Sha256AfterLongPrefix(const Bytes& tail) {
  Sha256Context context{{0xdd75eb45, 0x02d4f043, 0x06b41193, 0x6fda751d, 0x73064db9, 0x787d54e1,
                         0x52dc3fe0, 0x48687dfa},
                        kLongPrefixBytes * 8,
                        0,
                        {}};
  return FeedInPieces(context, tail, 50, Sha256Update, Sha256Final, 32);
}

Bytes Has160AfterLongPrefix(const Bytes& tail) {
  Has160Context context{
      kLongPrefixBytes * 8, 0, {0x355f7452, 0x185d1c7a, 0x02aa6bbb, 0x2ea849d5, 0x1f8cc779}, {}};
  return FeedInPieces(context, tail, 50, Has160Update, Has160Final, 20);
}

class LongMessages : public testing::TestWithParam<LongMessage> {};

TEST_P(LongMessages, TheBitCountCarriesIntoItsHighWord) {
  EXPECT_EQ(ToHex(GetParam().finishFromPrefix(Bytes(kLongTailBytes, 'a'))), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Digests, LongMessages,
    testing::Values(
        LongMessage{"Sha256", Sha256AfterLongPrefix,
                    "3db96503110e801369c5785e765225241ba07d6a723ccb6a8e21a14681a84c84"},
        LongMessage{"Has160", Has160AfterLongPrefix, "f999d922971296dea33249e6418312287bd1f024"}),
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
