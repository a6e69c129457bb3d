// What the ECB, CBC, CFB and OFB functions of every cipher do at the edges: final partial
// blocks and segments, feedback segments outside the block, and where they stop writing.

#include <gtest/gtest.h>

#include "cipher/aes.h"
#include "cipher_under_test.h"
#include "openssl_peer.h"

namespace {

using cipher_test::Bytes;
using cipher_test::CipherUnderTest;
using cipher_test::Mode;
using cipher_test::ToHex;

constexpr std::uint8_t kUntouched = 0xa5;

// How each cipher completes a final partial block: AES with spaces, written whole in both ECB
// directions and chained on by CBC; the others with zero bytes, written whole only when
// enciphering, CBC keeping the last whole cipher block as its chaining value.
struct PartialRule {
  std::uint8_t fill;
  bool decryptWritesWholeBlock;
  bool cbcChainsCompletedBlock;
};

PartialRule RuleOf(const CipherUnderTest& c) {
  return c.name.rfind("AES", 0) == 0 ? PartialRule{0x20, true, true}
                                     : PartialRule{0x00, false, false};
}

// Runs a mode function over `in` into an output pre-filled with kUntouched and one block longer.
Bytes RunRaw(const CipherUnderTest& c, const Bytes& key, Mode mode, const Bytes& in, Bytes& iv,
             int segment = 0) {
  Bytes out(in.size() + c.blockSize, kUntouched);
  iv.resize(c.blockSize);
  c.run(key, mode, out.data(), in.data(), in.size(), iv.data(), segment);
  return out;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

class EveryCipherMode : public testing::TestWithParam<CipherUnderTest> {};

TEST_P(EveryCipherMode, EcbEnciphersAFinalPartialBlockCompletedByTheFillByte) {
  const CipherUnderTest& c = GetParam();
  const std::size_t b = c.blockSize;
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes in = cipher_test::RandomBytes(b + 4);
  Bytes iv;
  const Bytes out = RunRaw(c, key, Mode::kEcbEncrypt, in, iv);

  Bytes lastBlock = Slice(in, b, 4);
  lastBlock.resize(b, RuleOf(c).fill);
  Bytes unused;
  EXPECT_EQ(ToHex(Slice(out, b, b)), ToHex(c.Run(key, Mode::kEcbEncrypt, lastBlock, unused)));
  EXPECT_EQ(out[2 * b], kUntouched);  // exactly two blocks written

  const Bytes nothing = RunRaw(c, key, Mode::kEcbEncrypt, {}, iv);
  EXPECT_EQ(nothing, Bytes(b, kUntouched));
}

TEST_P(EveryCipherMode, EcbDeciphersAFinalPartialBlockWithoutReadingPastTheInput) {
  const CipherUnderTest& c = GetParam();
  const std::size_t b = c.blockSize;
  const PartialRule rule = RuleOf(c);
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes in = cipher_test::RandomBytes(b + 3);
  Bytes iv;
  const Bytes out = RunRaw(c, key, Mode::kEcbDecrypt, in, iv);

  Bytes lastBlock = Slice(in, b, 3);
  lastBlock.resize(b, rule.fill);
  Bytes unused;
  const Bytes expected = c.Run(key, Mode::kEcbDecrypt, lastBlock, unused);
  const std::size_t written = rule.decryptWritesWholeBlock ? b : 3;
  EXPECT_EQ(ToHex(Slice(out, b, written)), ToHex(Slice(expected, 0, written)));
  EXPECT_EQ(out[b + written], kUntouched);
}

TEST_P(EveryCipherMode, CbcWithAFinalPartialBlockWritesOnlyItsBytes) {
  const CipherUnderTest& c = GetParam();
  const std::size_t b = c.blockSize;
  const PartialRule rule = RuleOf(c);
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes in = cipher_test::RandomBytes(2 * b + 3);
  Bytes iv = cipher_test::RandomBytes(b);
  const Bytes out = RunRaw(c, key, Mode::kCbcDecrypt, in, iv);

  Bytes completed = Slice(in, 2 * b, 3);
  completed.resize(b, rule.fill);
  Bytes unused;
  const Bytes d = c.Run(key, Mode::kEcbDecrypt, completed, unused);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[2 * b + i], d[i] ^ in[b + i]) << i;  // XOR the preceding cipher block
  }
  EXPECT_EQ(out[2 * b + 3], kUntouched);
  // AES chains on with the completed block; the others keep the last whole cipher block.
  EXPECT_EQ(ToHex(iv), ToHex(rule.cbcChainsCompletedBlock ? completed : Slice(in, b, b)));
}

TEST_P(EveryCipherMode, FeedbackModesLeaveATrailingPartOfASegmentUntouched) {
  const CipherUnderTest& c = GetParam();
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes in = cipher_test::RandomBytes(37);
  for (Mode mode : {Mode::kCfbDecrypt, Mode::kOfb}) {
    const Bytes iv = cipher_test::RandomBytes(c.blockSize);
    Bytes ivAll = iv, ivFirst32 = iv;
    const Bytes all = RunRaw(c, key, mode, in, ivAll, 8);
    const Bytes first32 = RunRaw(c, key, mode, Slice(in, 0, 32), ivFirst32, 8);
    EXPECT_EQ(ToHex(Slice(all, 0, 32)), ToHex(Slice(first32, 0, 32)));
    EXPECT_EQ(Slice(all, 32, 5), Bytes(5, kUntouched));
    EXPECT_EQ(ivAll, ivFirst32);  // the unprocessed bytes did not move the register
  }
}

TEST_P(EveryCipherMode, SegmentsOutsideTheBlockDoNothing) {
  const CipherUnderTest& c = GetParam();
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes in = cipher_test::RandomBytes(48);
  for (Mode mode : {Mode::kCfbDecrypt, Mode::kOfb}) {
    for (int segment : {static_cast<int>(c.blockSize) + 1, 0, -8}) {
      const Bytes originalIv = cipher_test::RandomBytes(c.blockSize);
      Bytes iv = originalIv;
      const Bytes out = RunRaw(c, key, mode, in, iv, segment);
      EXPECT_EQ(out, Bytes(out.size(), kUntouched)) << "segment " << segment;
      EXPECT_EQ(iv, originalIv) << "segment " << segment;
    }
  }
}

TEST_P(EveryCipherMode, ModesWorkInPlace) {
  const CipherUnderTest& c = GetParam();
  const Bytes key = cipher_test::RandomBytes(c.keySize);
  const Bytes in = cipher_test::RandomBytes(64);
  for (Mode mode : {Mode::kEcbEncrypt, Mode::kEcbDecrypt, Mode::kCbcDecrypt, Mode::kCfbDecrypt,
                    Mode::kOfb}) {
    const Bytes iv = cipher_test::RandomBytes(c.blockSize);
    Bytes ivCopy = iv;
    const Bytes apart = c.Run(key, mode, in, ivCopy, 8);
    Bytes buffer = in;
    Bytes inPlaceIv = iv;
    c.run(key, mode, buffer.data(), buffer.data(), buffer.size(), inPlaceIv.data(), 8);
    EXPECT_EQ(ToHex(buffer), ToHex(apart)) << static_cast<int>(mode);
    EXPECT_EQ(inPlaceIv, ivCopy);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryCipherMode, testing::ValuesIn(cipher_test::AllCiphers()),
                         [](const auto& p) {
                           std::string name = p.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST(Modes, EightByteSegmentsOverA16ByteBlockAreNotFullBlockFeedback) {
  const CipherUnderTest& aes = cipher_test::CipherNamed("AES-128");
  const Bytes key = cipher_test::RandomBytes(16), plain = cipher_test::RandomBytes(64);
  const Bytes iv = cipher_test::RandomBytes(16);
  Bytes chain = iv;
  const Bytes ours = aes.Run(key, Mode::kOfb, plain, chain, 8);
  EXPECT_NE(ToHex(ours), ToHex(cipher_test::OpenSslCrypt("AES-128-OFB", true, key, iv, plain)));
  // The first 8 bytes still agree: both start from E(IV).
  EXPECT_EQ(ToHex(Slice(ours, 0, 8)),
            ToHex(Slice(cipher_test::OpenSslCrypt("AES-128-OFB", true, key, iv, plain), 0, 8)));
}

}  // namespace
