// How the reader judges records: every check the record format allows (pad byte, text then zero
// padding, well-formed UTF-8 also across record boundaries), over logs whose header and session
// key are laid out by hand (tests/log/data), so that every run sees the same bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Common/LogFile.h"
#include "log_test_support.h"
#include "platform/text/text.h"
#include "tools/logread/line_assembler.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using logtest::PlainRecord;
using logtest::Record;

constexpr char kPrefix[] = "[1208 PM 03:04:05.678][P:01234][T:05678][000012]";

// The record's payload as given, pad byte included: for pads other than 0x01.
Record RawRecord(std::string_view text, BYTE pad) {
  Record record = PlainRecord(text);
  record[63] = pad;
  return record;
}

struct RecordCase {
  const char* name;
  std::vector<Record> records;
  std::vector<std::string> lines;
  std::vector<std::size_t> bad;
};

class LogreadRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { logtest::WriteBytes(KeyPath(), logtest::ReadHexFile("key_file.hex")); }

  std::filesystem::path KeyPath() const { return dir_ / "log.key"; }
  std::filesystem::path LogPath() const { return dir_ / "trace.log"; }

  logread::LogContents Read(const std::vector<BYTE>& log) {
    logtest::WriteBytes(LogPath(), log);
    std::string error;
    const auto key = logread::ReadKeyFile(KeyPath().string(), kXteaDefaultKeyInitial, error);
    EXPECT_TRUE(key) << error;
    if (!key) return {};
    const auto contents = logread::ReadLog(LogPath().string(), *key, error);
    EXPECT_TRUE(contents) << error;
    return contents.value_or(logread::LogContents{});
  }

  // The log of the row's records reads as the row says: these lines, in whole characters, and
  // these records named as bad.
  void ExpectReads(const RecordCase& c) {
    SCOPED_TRACE(c.name);
    const logread::LogContents contents = Read(logtest::HandMadeLog(c.records));
    EXPECT_THAT(contents.lines, ElementsAreArray(c.lines));
    EXPECT_THAT(contents.badRecords, ElementsAreArray(c.bad));
    EXPECT_EQ(contents.records, c.records.size());
    for (const std::string& line : contents.lines) EXPECT_TRUE(platform::IsUtf8(line)) << line;
  }

  logtest::TempDir dir_;
};

// Records whose pad byte is right but whose text no writer can have made are named as bad; the
// text of a character cut at a record boundary is judged across the boundary.
TEST_F(LogreadRecordTest, EachCheckOfTheFormat) {
  const std::string a62(62, 'a');
  const std::string hiragana = "\xe3\x81\x82";  // U+3042
  const RecordCase cases[] = {
      {"good lines", {PlainRecord("one\r\n"), PlainRecord("two\r\n")}, {"one", "two"}, {}},
      {"pad byte", {PlainRecord("one\r\n"), RawRecord("two\r\n", 0x02)}, {"one"}, {1}},
      {"zero before the text", {PlainRecord(std::string("\0ab\r\n", 5))}, {}, {0}},
      {"zero inside the text", {PlainRecord(std::string("ab\0cd\r\n", 7)), PlainRecord("e\r\n")},
       {"e"}, {0}},
      {"no text at all", {PlainRecord("")}, {}, {0}},
      {"byte that starts no character", {PlainRecord("a\xff\r\n")}, {}, {0}},
      {"overlong form", {PlainRecord("a\xc0\x80\r\n")}, {}, {0}},
      {"overlong three-byte form", {PlainRecord("a\xe0\x80\x80\r\n")}, {}, {0}},
      {"surrogate", {PlainRecord("a\xed\xa0\x80\r\n")}, {}, {0}},
      {"above U+10FFFF", {PlainRecord("a\xf4\x90\x80\x80\r\n")}, {}, {0}},
      {"character cut short inside a record", {PlainRecord("a\xe3\x81z\r\n")}, {}, {0}},
      {"a line starts inside a character", {PlainRecord("\x81\x82z\r\n")}, {}, {0}},
      {"a record after a whole line starts inside a character",
       {PlainRecord("one\r\n"), PlainRecord("\x82two\r\n")}, {"one"}, {1}},
      {"a padded piece ends inside a character", {PlainRecord("ab\xe3\x81")}, {}, {0}},
      {"a character across two records",
       {PlainRecord(a62 + "\xe3"), PlainRecord("\x81\x82\r\n")}, {a62 + hiragana}, {}},
      {"the rest of a character never comes",
       {PlainRecord(a62 + "\xe3"), PlainRecord("next\r\n")}, {"next"}, {0}},
      {"the next record brings too little of it",
       {PlainRecord(a62 + "\xe3"), PlainRecord("\x81\r\n")}, {}, {0, 1}},
      {"the rest does not fit its first byte",
       {PlainRecord(a62 + "\xe0"), PlainRecord("\x80\x80\r\n")}, {}, {0, 1}},
      // A character whose other part went with a bad record cannot be shown; the rest can.
      {"the start of a character before a bad record",
       {PlainRecord(a62 + "\xe3"), RawRecord("x", 0), PlainRecord("next\r\n")},
       {a62, "next"}, {1}},
      {"the end of a character after a bad record",
       {PlainRecord("one\r\n"), RawRecord("x", 0), PlainRecord("\x81\x82rest\r\n")},
       {"one", "rest"}, {1}},
      {"a log that ends inside a character", {PlainRecord(a62 + "\xe3")}, {a62}, {}},
  };
  for (const RecordCase& c : cases) ExpectReads(c);
}

// A record that finishes the character its neighbour before cut is itself refused later, when
// its own cut character finds no end; a record holding one half of a "\r\n" is refused. What
// depended on the refused record is missing with it: every line is whole characters, and a half
// line end is no text.
TEST_F(LogreadRecordTest, ACutCharacterOrLineEndIsShownOnlyWhole) {
  const std::string a60(60, 'a');
  const std::string a61(61, 'a');
  const std::string a62(62, 'a');
  const std::string face = "\xf0\x9f\x98\x80";  // U+1F600
  // Two records of a line that each end inside a character.
  const Record faceCut = PlainRecord(a60 + face.substr(0, 3));
  const Record faceFinishedAndCut = PlainRecord(face.substr(3) + a60 + face.substr(0, 2));
  const Record damaged = RawRecord("x", 0);
  const RecordCase cases[] = {
      // The record after the second one is missing (dropped), so the next one does not fit it.
      {"a four-byte character, then a record whose own cut character finds no end",
       {faceCut, faceFinishedAndCut, PlainRecord(face.substr(3) + "end\r\n"),
        PlainRecord("next\r\n")},
       {a60, "next"}, {1, 2}},
      {"a three-byte character, then a record whose line's end is missing",
       {PlainRecord(a61 + "\xe3\x81"), PlainRecord("\x82" + a61 + "\xe3"), PlainRecord("next\r\n")},
       {a61, "next"}, {1}},
      {"a two-byte character, then a record whose line's end is missing",
       {PlainRecord(a62 + "\xc3"), PlainRecord("\xa9" + a61 + "\xc3"), PlainRecord("next\r\n")},
       {a62, "next"}, {1}},
      {"a four-byte character, then a record whose next neighbour is damaged",
       {faceCut, faceFinishedAndCut, damaged, PlainRecord("next\r\n")},
       {a60 + face + a60, "next"}, {2}},
      {"a line end whose \\n is damaged",
       {PlainRecord(a62 + "\r"), damaged, PlainRecord("next\r\n")}, {a62, "next"}, {1}},
      {"a line end whose \\r is damaged",
       {RawRecord(a62 + "\r", 0), PlainRecord("\n"), PlainRecord("next\r\n")}, {"next"}, {0}},
      {"a log that ends between \\r and \\n", {PlainRecord(a62 + "\r")}, {a62}, {}},
  };
  for (const RecordCase& c : cases) ExpectReads(c);
}

// A log of four records: a line in one record, a line of two records without padding whose
// cut falls inside a character, and a last line. Any one bit of a 16-byte block turned over
// spoils the whole block; the record is named whichever block it was.
TEST_F(LogreadRecordTest, DamageInAnyBlockOfARecordIsNamed) {
  const std::string hiragana25 = [] {
    std::string text;
    for (int i = 0; i < 25; ++i) text += "\xe3\x81\x82";
    return text;
  }();
  const std::string first = std::string(kPrefix) + "start";
  const std::string longLine = std::string(kPrefix) + "x" + hiragana25;  // 124 bytes
  const std::string last = std::string(kPrefix) + "end";
  const std::string whole = longLine + "\r\n";
  ASSERT_EQ(whole.size(), 126u);
  const std::vector<BYTE> log = logtest::HandMadeLog(
      {PlainRecord(first + "\r\n"), PlainRecord(whole.substr(0, 63)), PlainRecord(whole.substr(63)),
       PlainRecord(last + "\r\n")});
  ASSERT_THAT(Read(log).lines, ElementsAreArray({first, longLine, last}));

  // What is left of the lines without record r; the bytes of the character cut at the records'
  // boundary go with the record that is missing.
  const std::string head = longLine.substr(0, 61);
  const std::string tail = longLine.substr(64);
  const std::vector<std::string> expected[] = {
      {longLine, last}, {first, tail, last}, {first, head, last}, {first, longLine}};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t block = 0; block < 4; ++block) {
      for (const BYTE bit : {0x01, 0x80}) {
        SCOPED_TRACE("record " + std::to_string(r) + ", block " + std::to_string(block) +
                     ", bit " + std::to_string(bit));
        std::vector<BYTE> damaged = log;
        damaged[logread::RecordOffset(r) + 16 * block + 5] ^= bit;
        const logread::LogContents contents = Read(damaged);
        EXPECT_THAT(contents.badRecords, ElementsAreArray({r}));
        EXPECT_THAT(contents.lines, ElementsAreArray(expected[r]));
      }
    }
  }
}

// The key file's key wrapped under another wrapping key than the one given unwraps to another
// key, so the session key and every record come out as other bytes. Here a record is chosen
// whose pad byte comes out right all the same, as one record in 256 does: its text gives it away.
TEST_F(LogreadRecordTest, AWrongWrappingKeyIsNamedEvenWhenThePadByteFits) {
  const XteaKey wrongWrap{};
  std::string error;
  const auto wrongKey = logread::ReadKeyFile(KeyPath().string(), wrongWrap, error);
  ASSERT_TRUE(wrongKey) << error;
  std::vector<BYTE> header = logtest::ReadHexFile("log_header.hex");
  LogSessionKey wrongSession{};
  std::copy_n(header.begin() + 35, 32, wrongSession.begin());
  XteaCrypt(wrongKey->key.data(), wrongSession.data(), 32, 0);

  std::vector<BYTE> log;
  std::string line;
  for (int n = 0; n < 100000 && log.empty(); ++n) {
    line = std::string(kPrefix) + "line " + std::to_string(n);
    const Record plain = PlainRecord(line + "\r\n");
    const Record cipher = logtest::AesEcb(logtest::HandMadeSessionKey(), plain, true);
    if (logtest::AesEcb(wrongSession, cipher, false)[63] == kLogRecordPad) {
      log = logtest::HandMadeLog({plain});
    }
  }
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(Read(log).lines, ElementsAreArray({line}));  // the right key reads it

  const auto contents = logread::ParseLog(log, *wrongKey, error);
  ASSERT_TRUE(contents) << error;
  EXPECT_THAT(contents->lines, ::testing::IsEmpty());
  EXPECT_THAT(contents->badRecords, ElementsAreArray({0u}));

  logtest::WriteBytes(LogPath(), log);
  const std::vector<std::string> args = {LOGREAD_PATH, "--wrap-key",
                                         "00000000000000000000000000000000", KeyPath().string(),
                                         LogPath().string()};
  const auto out = testing_support::RunProgram(args, testing_support::Capture::kStandardOutput);
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_EQ(out.output, "");
  EXPECT_THAT(logtest::RunProgram(args).output, HasSubstr("record 0 (at byte 128) does not decipher"));
}

// Lines of many records, also across the reader's reads of the file: a line of the writer's
// greatest length, and a line longer than any writer makes, which comes out in pieces.
TEST_F(LogreadRecordTest, LongLinesAcrossManyRecords) {
  const std::string hiragana = "\xe3\x81\x82";
  std::string longest;
  for (int i = 0; i < 2045; ++i) longest += hiragana;
  std::string text = longest + "\r\n";
  std::vector<Record> records;
  for (std::size_t at = 0; at < text.size(); at += 63) records.push_back(PlainRecord(text.substr(at, 63)));
  EXPECT_THAT(Read(logtest::HandMadeLog(records)).lines, ElementsAreArray({longest}));

  // 70000 bytes without a line end, in records of full text.
  records.clear();
  std::string overlong;
  for (int i = 0; i < 1111; ++i) {
    const std::string piece(63, static_cast<char>('a' + i % 26));
    overlong += piece;
    records.push_back(PlainRecord(piece));
  }
  const logread::LogContents contents = Read(logtest::HandMadeLog(records));
  ASSERT_THAT(contents.lines, ::testing::SizeIs(2));
  EXPECT_EQ(contents.lines[0].size(), logread::LineAssembler::kLongestLine);
  EXPECT_EQ(contents.lines[0] + contents.lines[1], overlong);
}

}  // namespace
