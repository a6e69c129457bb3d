// The update records as the program reads them through the engine library, from update
// information written by mkupdateinfo or, for records it never writes, by the format's writer.
#include "downloader/UpdateRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maker/D4ODEZ/file_crc.h"
#include "maker/D4ODEZ/update_info.h"
#include "platform/text/text.h"
#include "support/process/process.h"
#include "support/scratch/scratch.h"
#include "support/scratch/locale.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFile;

const std::string kMkUpdateInfo = DL_BINARY_DIR "/tools/mkupdateinfo/mkupdateinfo";

class UpdateRecords : public testing::Test {
 protected:
  // Writes a file into the download folder and returns its path.
  std::string AddFile(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ / name;
    WriteFile(path, bytes);
    return path;
  }

  void Publish(const std::vector<std::string>& files) {
    std::vector<std::string> args{kMkUpdateInfo, folder_ / "tvk.ui"};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(testing_support::RunProgram(args).exitCode, 0);
  }

  void PublishEntries(const std::vector<tvkui::FileEntry>& files, const std::string& product = "QVS") {
    WriteFile(folder_ / "tvk.ui", tvkui::Format({product, files}));
  }

  // An entry for a file that lies in the folder, with its real size and CRC.
  tvkui::FileEntry EntryFor(const std::string& path, const std::string& name) {
    const auto crc = tvkui::ComputeFileCrc(path.c_str());
    EXPECT_TRUE(crc);
    return {name, static_cast<std::uint32_t>(crc->size), crc->crc, 0, false, false};
  }

  std::wstring Folder() const { return platform::FromUtf8(folder_.Path().string()); }
  static std::wstring W(const std::string& s) { return platform::FromUtf8(s); }

  ScratchFolder folder_;
};

TEST_F(UpdateRecords, PublishedPackagePassesAndGivesItsSize) {
  const std::string package = AddFile("setup.exe", std::string(100000, 'p'));
  const std::string digest = AddFile("pemo.qzc", "digest");
  Publish({digest, package});

  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 1);
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package), W(digest)}), 1);
  EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"setup.exe"), 100000u);
  EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"pemo.qzc"), 6u);
  EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"other.exe"), 0u);
}

TEST_F(UpdateRecords, OneChangedByteFailsTheCheck) {
  const std::string package = AddFile("setup.exe", std::string(5000, 'p'));
  Publish({package});
  std::string changed(5000, 'p');
  changed[2500] = 'q';
  WriteFile(package, changed);
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 0);
}

TEST_F(UpdateRecords, MissingOrForeignUpdateInformationGivesNoRecords) {
  const std::string package = AddFile("setup.exe", "p");
  UpdateRecordBlock block;
  EXPECT_EQ(LoadUpdateRecords(Folder().c_str(), block), -1);
  EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"setup.exe"), 0u);
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 0);

  PublishEntries({EntryFor(package, "setup.exe")}, "OTHER");
  EXPECT_EQ(LoadUpdateRecords(Folder().c_str(), block), -1);
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 0);

  WriteFile(folder_ / "tvk.ui", "<html>not found</html>");
  EXPECT_EQ(LoadUpdateRecords(Folder().c_str(), block), -1);
  EXPECT_FALSE(block);
}

TEST_F(UpdateRecords, NullFolderPassesNothing) {
  UpdateRecordBlock block;
  EXPECT_EQ(LoadUpdateRecords(nullptr, block), -1);
  EXPECT_EQ(VerifyFilesCrc(nullptr, {}), 0);
  EXPECT_EQ(GetExpectedFileSize(nullptr, L"setup.exe"), 0u);
}

TEST_F(UpdateRecords, BlockHoldsTheKeptRecordsWholeInEngineOrder) {
  const std::string a = AddFile("a.bin", "aaaa");
  const std::string b = AddFile("b.bin", "bb");
  tvkui::FileEntry skipped = EntryFor(b, "skipped.bin");
  skipped.skip = true;
  PublishEntries({EntryFor(a, "a.bin"), skipped, EntryFor(b, "b.bin")});

  UpdateRecordBlock block;
  ASSERT_EQ(LoadUpdateRecords(Folder().c_str(), block), 2);
  EXPECT_STREQ(block[0].szFileName, "a.bin");
  EXPECT_EQ(block[0].cbSize, 320u);
  EXPECT_EQ(block[0].dwFileSize, 4u);
  EXPECT_STREQ(block[1].szFileName, "b.bin");
  EXPECT_EQ(block[1].nSkip, 0);
}

TEST_F(UpdateRecords, SkippedRecordsAreInvisible) {
  const std::string package = AddFile("setup.exe", "package");
  tvkui::FileEntry entry = EntryFor(package, "setup.exe");
  entry.skip = true;
  const std::string other = AddFile("other.bin", "o");
  PublishEntries({entry, EntryFor(other, "other.bin")});

  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 0);
  EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"setup.exe"), 0u);

  // Nothing kept at all: no records.
  PublishEntries({entry});
  UpdateRecordBlock block;
  EXPECT_EQ(LoadUpdateRecords(Folder().c_str(), block), 0);
  EXPECT_FALSE(block);
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {}), 0);
}

TEST_F(UpdateRecords, LaterRecordOfANameIsCheckedEarlierOneGivesTheSize) {
  const std::string package = AddFile("setup.exe", "package bytes");
  tvkui::FileEntry right = EntryFor(package, "setup.exe");
  tvkui::FileEntry wrong = right;
  wrong.crc ^= 1;
  wrong.size = 999;

  PublishEntries({wrong, right});
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 1);
  EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"setup.exe"), 999u);

  PublishEntries({right, wrong});
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 0);
  EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"setup.exe"), right.size);
}

// Whatever the user's locale: the program runs in it, the tool that lists the names does not.
TEST_F(UpdateRecords, NamesMatchWithoutRegardToCase) {
  const std::string package = AddFile("setup.exe", "package");
  const std::string umlaut = AddFile("\xC3\xA4.exe", "umlaut");  // "ä.exe"
  PublishEntries({EntryFor(package, "Setup.EXE"), EntryFor(umlaut, "\xC3\x84.exe")});
  testing_support::ScopedLocale locales;
  for (const char* locale : testing_support::kTestLocales) {
    ASSERT_TRUE(locales.Set(locale)) << locale;
    EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package), W(umlaut)}), 1) << locale;
    EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"SETUP.exe"), 7u) << locale;
    EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), L"\u00E4.EXE"), 6u) << locale;
  }
}

TEST_F(UpdateRecords, NonAsciiNamesRoundTrip) {
  const std::string name = "\xE3\x82\xBB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97.exe";
  const std::string package = AddFile(name, "package");
  Publish({package});
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 1);
  EXPECT_EQ(GetExpectedFileSize(Folder().c_str(), W(name).c_str()), 7u);
}

TEST_F(UpdateRecords, AlternateCrcReplacesTheCrcWhenFlagged) {
  const std::string package = AddFile("setup.exe", "package");
  const tvkui::FileEntry real = EntryFor(package, "setup.exe");

  tvkui::FileEntry alternate = real;
  alternate.crc = real.crc ^ 0xFFFF;
  alternate.alt_crc = real.crc;
  alternate.use_alt_crc = true;
  PublishEntries({alternate});
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 1);

  // Flagged: only the alternate CRC counts, even when the CRC field matches.
  tvkui::FileEntry only_crc = real;
  only_crc.alt_crc = real.crc ^ 0xFFFF;
  only_crc.use_alt_crc = true;
  PublishEntries({only_crc});
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 0);

  // Not flagged: the alternate CRC is ignored.
  tvkui::FileEntry unflagged = real;
  unflagged.alt_crc = real.crc ^ 0xFFFF;
  PublishEntries({unflagged});
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package)}), 1);
}

TEST_F(UpdateRecords, EveryPathMustMatchAndAnEmptyListPasses) {
  const std::string package = AddFile("setup.exe", "package");
  const std::string unlisted = AddFile("unlisted.exe", "x");
  Publish({package});
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {}), 1);
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(package), W(unlisted)}), 0);
  EXPECT_EQ(VerifyFilesCrc(Folder().c_str(), {W(folder_ / "missing") + L"/setup.exe"}), 0);
}

TEST_F(UpdateRecords, AFolderNameEndingInSlashReadsTheSameRecords) {
  const std::string package = AddFile("setup.exe", "package");
  Publish({package});
  EXPECT_EQ(GetExpectedFileSize((Folder() + L"/").c_str(), L"setup.exe"), 7u);
}

}  // namespace
