#include "Common/CryptoIniMgrSeed.h"
#include "Common/IniKeySetting.h"
#include "cipher/has160.h"
#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/text/text.h"

#include "ini_file_peer.h"
#include "support/scratch/fifo.h"
#include "support/scratch/scratch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using namespace ini_peer;
using testing_support::ReadFile;
using testing_support::ScratchFolder;

using Triples = std::map<std::tuple<std::wstring, std::wstring>, std::wstring>;

Triples TriplesOf(CIniMgr& model, const std::vector<std::pair<std::wstring, std::wstring>>& keys) {
  Triples triples;
  for (const auto& [section, key] : keys) {
    triples[{section, key}] = model.GetString(section.c_str(), key.c_str(), L"<missing>");
  }
  return triples;
}

class ConfigurationFile : public testing::Test {
 protected:
  std::wstring Write(const std::string& name, const Bytes& bytes) {
    return scratch_.Write(name, ToString(bytes)).wstring();
  }
  OpenSsl openssl_;
  ScratchFolder scratch_;
};

TEST(ConfigurationKey, ComesFromTheBuildSetting) {
  EXPECT_EQ(BuildIniKey(), DL_INI_KEY_SETTING);
  EXPECT_EQ(BuildIniKey().size(), 13u);
  EXPECT_EQ(OctalDigitsToInt(0), 0.0);
  EXPECT_EQ(OctalDigitsToInt(101), 65.0);
  EXPECT_EQ(OctalDigitsToInt(177777), 65535.0);
  EXPECT_EQ(XorUnmaskString(XorUnmaskString(L"abcdefg")), L"abcdefg");
  EXPECT_NE(XorUnmaskString(L"abc"), L"abc");
}

TEST_F(ConfigurationFile, SavedFileHasTheFormThatOpenSslReads) {
  CCryptoIniMgrSeed model;
  model.SetText(L"[common]\r\nmaster_url=http://example.com/\u30D7\r\n");
  const std::wstring path = scratch_.Wide("downloader.cfg");
  ASSERT_TRUE(model.SaveFile(path));
  const std::string file = ReadFile(path);
  ASSERT_GE(file.size(), 44u);
  const Bytes bytes = ToBytes(file);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), U32(0xAAA00003));
  EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), U32(32));
  const Bytes cipher(bytes.begin() + 44, bytes.end());
  EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), U32(static_cast<std::uint32_t>(cipher.size())));
  EXPECT_EQ(cipher.size() % 16, 0u);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 44), OpenSsl::Sha256(cipher));
  EXPECT_EQ(ToString(OpenSsl::Seed(cipher, SeedKey(), false)),
            "[common]\r\nmaster_url=http://example.com/\xE3\x83\x97\r\n");
}

TEST_F(ConfigurationFile, FileMadeByOpenSslLoads) {
  CCryptoIniMgrSeed model;
  ASSERT_TRUE(model.LoadFile(Write("a.cfg", PeerFile("[Common]\nKey = \"Value\"\n"))));
  EXPECT_EQ(model.GetString(L"common", L"key", nullptr), L"Value");
}

TEST_F(ConfigurationFile, SaveThenLoadGivesTheSameTriples) {
  const std::vector<std::pair<std::wstring, std::wstring>> keys = {
      {L"common", L"master_url"}, {L"proxy", L"passwd"}, {L"proxy", L"addr"}, {L"\u30BB", L"k"}};
  CCryptoIniMgrSeed written;
  written.WriteString(L"common", L"master_url", L"http://example.com/a?b=c");
  written.WriteString(L"proxy", L"passwd", L"p=a:s;s\"w");
  written.WriteString(L"proxy", L"addr", L"\u30D7\u30ED\u30AD\u30B7");
  written.WriteString(L"\u30BB", L"k", L"\U0001F512");
  const std::wstring path = scratch_.Wide("downloader.cfg");
  ASSERT_TRUE(written.SaveFile(path));
  CCryptoIniMgrSeed read;
  ASSERT_TRUE(read.LoadFile(path));
  EXPECT_EQ(TriplesOf(read, keys), TriplesOf(written, keys));
}

TEST_F(ConfigurationFile, EmptyTextIsOneBlockOfPadding) {
  CCryptoIniMgrSeed empty;
  const std::wstring path = scratch_.Wide("empty.cfg");
  ASSERT_TRUE(empty.SaveFile(path));
  EXPECT_EQ(ReadFile(path).size(), 44u + 16u);
  CCryptoIniMgrSeed model;
  model.SetText(L"[old]\nk=v");
  ASSERT_TRUE(model.LoadFile(path));
  EXPECT_EQ(model.GetText(), L"");
}

TEST_F(ConfigurationFile, TextStopsAtAZeroByte) {
  CCryptoIniMgrSeed model;
  ASSERT_TRUE(model.LoadFile(Write("z.cfg", PeerFile(std::string("[s]\nk=v\0[s]\nk=w\n", 16)))));
  EXPECT_EQ(model.GetString(L"s", L"k", nullptr), L"v");
  EXPECT_EQ(model.GetText(), L"[s]\nk=v");
}

TEST_F(ConfigurationFile, AppendedBytesAndALongerDigestFieldStillLoad) {
  Bytes appended = PeerFile("[s]\nk=v\n");
  appended.insert(appended.end(), {'x', 'y', 0});
  CCryptoIniMgrSeed model;
  EXPECT_TRUE(model.LoadFile(Write("appended.cfg", appended)));

  const Bytes cipher = OpenSsl::Seed(ToBytes("[s]\nk=v\n"), SeedKey(), true);
  Bytes digest = OpenSsl::Sha256(cipher);
  digest.resize(40, 0xEE);  // only the first 32 bytes are compared
  EXPECT_TRUE(model.LoadFile(Write("long.cfg", FileOf(INI_FORM_SHA256, digest, cipher))));
}

struct RefusedCase {
  const char* name;
  Bytes bytes;
  std::uint32_t form;
  IniFileProblem problem;
};

Bytes Flip(Bytes bytes, std::size_t at) {
  bytes[at] ^= 0x01;
  return bytes;
}

Bytes Has160File(const Bytes& cipher) {
  Has160Context context {};
  Has160Init(&context);
  Has160Update(&context, cipher.data(), static_cast<std::uint32_t>(cipher.size()));
  Bytes digest(20);
  Has160Final(&context, digest.data());
  return FileOf(INI_FORM_HAS160, digest, cipher);
}

std::vector<RefusedCase> RefusedCases() {
  OpenSsl openssl;
  const Bytes good = PeerFile("[s]\nk=v\n");
  const Bytes cipher(good.begin() + 44, good.end());
  const Bytes odd_cipher(cipher.begin(), cipher.end() - 1);
  Bytes short_digest = OpenSsl::Sha256(cipher);
  short_digest.resize(31);
  Bytes huge_length = good;
  huge_length[11] = 0xFF;
  using P = IniFileProblem;
  return {
      {"digest_byte_changed", Flip(good, 20), INI_FORM_UNKNOWN, P::kDigestMismatch},
      {"cipher_byte_changed", Flip(good, 50), INI_FORM_UNKNOWN, P::kDigestMismatch},
      {"form_word_changed", Flip(good, 0), INI_FORM_UNKNOWN, P::kUnknownForm},
      {"cipher_length_past_the_end", huge_length, INI_FORM_UNKNOWN, P::kPastEnd},
      {"digest_shorter_than_sha256", FileOf(INI_FORM_SHA256, short_digest, cipher), INI_FORM_UNKNOWN,
       P::kDigestMismatch},
      {"no_digest_and_nothing_after_the_cipher_text", FileOf(INI_FORM_SHA256, {}, cipher),
       INI_FORM_UNKNOWN, P::kDigestMismatch},
      {"empty_cipher_text", FileOf(INI_FORM_SHA256, OpenSsl::Sha256({}), {}), INI_FORM_SHA256,
       P::kNoCipherText},
      {"cipher_not_whole_blocks", FileOf(INI_FORM_SHA256, OpenSsl::Sha256(odd_cipher), odd_cipher),
       INI_FORM_SHA256, P::kPartialBlock},
      {"text_without_padding", BadlyPaddedFile("[common]\r\nuse=1\r\nnote=abcdefgh\r\n"), INI_FORM_SHA256,
       P::kBadPadding},
      {"text_with_zero_bytes_for_padding", BadlyPaddedFile(std::string("[s]\nk=v\n\0\0\0\0\0\0\0", 16)),
       INI_FORM_SHA256, P::kBadPadding},
      {"made_with_another_key", OtherKeyFile("[common]\nmaster_url=http://example.com/a.exe\n"),
       INI_FORM_SHA256, P::kAnotherKey},
      {"noise_as_cipher_text", FileOf(INI_FORM_SHA256, OpenSsl::Sha256(Bytes(16, 0)), Bytes(16, 0)),
       INI_FORM_SHA256, P::kAnotherKey},
      {"has160_form", Has160File(cipher), INI_FORM_HAS160, P::kHas160},
      {"sixteen_capitals_and_digits", ToBytes("ABCDEFGHIJ012345"), INI_FORM_PLAIN_KEY, P::kKeyText},
      {"fifteen_capitals_and_digits", ToBytes("ABCDEFGHIJ01234"), INI_FORM_UNKNOWN,
       P::kUnknownForm},
      {"plain_ini_text", ToBytes("[common]\nmaster_url=x\n"), INI_FORM_UNKNOWN, P::kUnknownForm},
      {"empty_file", {}, INI_FORM_UNKNOWN, P::kShorterThanHeader},
  };
}

class RefusedFiles : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFiles, AreClassifiedAndLeaveTheModelAsItWas) {
  const RefusedCase& c = GetParam();
  EXPECT_EQ(ClassifyIniFile(c.bytes), c.form);
  EXPECT_EQ(DiagnoseIniFile(c.bytes), c.problem);
  ScratchFolder scratch;
  CCryptoIniMgrSeed model;
  model.SetText(L"[before]\nk=old\n");
  EXPECT_FALSE(model.LoadFile(scratch.Write("bad.cfg", ToString(c.bytes)).wstring()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(model.GetString(L"before", L"k", nullptr), L"old");
  EXPECT_EQ(model.GetText(), L"[before]\nk=old\n");
}

INSTANTIATE_TEST_SUITE_P(Common, RefusedFiles, testing::ValuesIn(RefusedCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConfigurationFile, WhatLoadsHasNoProblem) {
  for (const std::string& text : {std::string(), std::string("[s]\nk=v\n"), std::string("[s]\nk=v\0junk", 12),
                                  std::string(16, 'x')}) {
    EXPECT_EQ(DiagnoseIniFile(PeerFile(text)), IniFileProblem::kNone) << text.size();
  }
}

TEST_F(ConfigurationFile, EveryTruncationIsRefused) {
  const Bytes good = PeerFile("[s]\nk=v\nlonger=text that fills a few blocks\n");
  for (std::size_t size = 0; size < good.size(); ++size) {
    CCryptoIniMgrSeed model;
    EXPECT_FALSE(model.LoadCipherBuffer(std::span<const BYTE>(good).first(size))) << size;
  }
}

TEST_F(ConfigurationFile, MissingFilesReportTheOpenError) {
  CCryptoIniMgrSeed model;
  EXPECT_FALSE(model.LoadFile(scratch_.Wide("absent.cfg")));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(model.LoadFile(scratch_.Wide("no/such/absent.cfg")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(model.GetString(L"proxy", L"use", L"d"), L"d");
}

TEST_F(ConfigurationFile, AFifoOrAFolderInItsPlaceIsRefusedWithoutWaiting) {
  fs::create_directory(scratch_ / "folder.cfg");
  testing_support::FifoTrap fifo(scratch_ / "downloader.cfg");
  for (const char* name : {"downloader.cfg", "folder.cfg"}) {
    CCryptoIniMgrSeed model;
    model.SetText(L"[proxy]\nuse=1\n");
    EXPECT_FALSE(model.LoadFile(scratch_.Wide(name))) << name;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
    EXPECT_EQ(model.GetString(L"proxy", L"use", L"d"), L"1") << name;
    EXPECT_FALSE(model.SaveFile(scratch_.Wide(name))) << name;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
  }
  EXPECT_FALSE(fifo.Released()) << "the load waited on the FIFO";
  EXPECT_TRUE(fs::is_fifo(scratch_ / "downloader.cfg"));
}

TEST_F(ConfigurationFile, SaveMakesMissingFoldersAndReplacesReadOnlyFiles) {
  CCryptoIniMgrSeed model;
  model.WriteString(L"s", L"k", L"v");
  const std::wstring nested = scratch_.Wide("a/b/c/downloader.cfg");
  ASSERT_TRUE(model.SaveFile(nested));
  const std::wstring path = Write("ro.cfg", ToBytes("old"));
  ASSERT_TRUE(platform::SetFileAttributes(path, platform::FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(model.SaveFile(path));
  EXPECT_EQ(platform::GetFileAttributes(path), platform::FILE_ATTRIBUTE_NORMAL);
  for (const std::wstring& saved : {nested, path}) {
    CCryptoIniMgrSeed read;
    ASSERT_TRUE(read.LoadFile(saved));
    EXPECT_EQ(read.GetString(L"s", L"k", nullptr), L"v");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.Path()), fs::directory_iterator()), 2)
      << "no temporary file is left behind";
}

TEST_F(ConfigurationFile, SaveKeepsTheFilesPermissions) {
  CCryptoIniMgrSeed model;
  const std::wstring path = Write("downloader.cfg", ToBytes("old"));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(model.SaveFile(path));
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ConfigurationFile, SaveFailsWhileAReaderHoldsTheFile) {
  const Bytes good = PeerFile("[s]\nk=v\n");
  const std::wstring path = Write("downloader.cfg", good);
  platform::File reader = platform::File::Open(path, platform::GENERIC_READ,
                                               platform::FILE_SHARE_READ, platform::OPEN_EXISTING);
  ASSERT_TRUE(reader);
  CCryptoIniMgrSeed model;
  model.WriteString(L"s", L"k", L"changed");
  EXPECT_FALSE(model.SaveFile(path));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ToBytes(ReadFile(path)), good);
  reader.Close();
  EXPECT_TRUE(model.SaveFile(path));
}

TEST_F(ConfigurationFile, CreateDirectoryRecursiveMakesEveryLevel) {
  EXPECT_TRUE(CreateDirectoryRecursive(scratch_.Wide("x/y/z/")));
  EXPECT_TRUE(fs::is_directory(scratch_ / "x/y/z"));
  EXPECT_FALSE(CreateDirectoryRecursive(scratch_.Wide("x/y/z")));  // it exists
  scratch_.Write("file", "");
  EXPECT_FALSE(CreateDirectoryRecursive(scratch_.Wide("file/sub")));
}

}  // namespace
