// The deployer's tool that writes the update information.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "maker/D4ODEZ/update_info.h"
#include "support/scratch/fifo.h"
#include "support/scratch/file_mode.h"
#include "support/process/process.h"
#include "support/scratch/scratch.h"

namespace {

using testing_support::RunProgram;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

const std::string kTool = DL_BINARY_DIR "/tools/mkupdateinfo/mkupdateinfo";

TEST(MkUpdateInfo, ListsEachFileWithSizeAndCrc) {
  ScratchFolder dir;
  WriteFile(dir / "setup.exe", "hello");
  WriteFile(dir / "empty.bin", "");
  ASSERT_EQ(RunProgram({kTool, dir / "tvk.ui", dir / "setup.exe", dir / "empty.bin"}).exitCode, 0);

  const auto info = tvkui::Parse(ReadFile(dir / "tvk.ui"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->product, "QVS");
  ASSERT_EQ(info->files.size(), 2u);
  EXPECT_EQ(info->files[0], (tvkui::FileEntry{"setup.exe", 5, 0x3610A686, 0, false, false}));
  EXPECT_EQ(info->files[1], (tvkui::FileEntry{"empty.bin", 0, 0, 0, false, false}));
}

// A list the program would read only in part is refused; the command line that long needs a
// larger stack limit, from which the system takes the room for arguments.
TEST(MkUpdateInfo, RefusesMoreFilesThanTheProgramReads) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &old), 0);
  rlimit larger = old;
  larger.rlim_cur = std::min<rlim_t>(old.rlim_max, rlim_t{256} << 20);
  if (larger.rlim_cur < (rlim_t{64} << 20)) GTEST_SKIP() << "the stack limit cannot be raised";
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &larger), 0);
  ScratchFolder dir;
  std::vector<std::string> argv = {kTool, dir / "tvk.ui"};
  for (std::size_t i = 0; i <= tvkui::kMaxRecords; ++i) {
    const std::string file = dir / ("f" + std::to_string(i));
    std::FILE* created = std::fopen(file.c_str(), "w");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    argv.push_back(file);
  }
  const auto result = RunProgram(argv, testing_support::Capture::kOutputAndErrors);
  setrlimit(RLIMIT_STACK, &old);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("more than 65536 files"), std::string::npos) << result.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "tvk.ui"));
}

TEST(MkUpdateInfo, NamesAnotherProduct) {
  ScratchFolder dir;
  WriteFile(dir / "a.bin", "a");
  ASSERT_EQ(RunProgram({kTool, "--product", "QVS-X", dir / "tvk.ui", dir / "a.bin"}).exitCode, 0);
  EXPECT_EQ(tvkui::Parse(ReadFile(dir / "tvk.ui"))->product, "QVS-X");
}

struct FailureCase {
  const char* name;
  std::vector<std::string> files;  // relative to the folder; "!" makes the file first
  int exit_code;
};

class MkUpdateInfoRefuses : public testing::TestWithParam<FailureCase> {};

// Nothing is written on failure, and an existing file stays as it was.
TEST_P(MkUpdateInfoRefuses, AndLeavesTheOldFile) {
  ScratchFolder dir;
  std::vector<std::string> args{kTool, dir / "tvk.ui"};
  for (std::string f : GetParam().files) {
    if (!f.empty() && f[0] == '!') {
      f.erase(0, 1);
      WriteFile(dir / f, "content");
    }
    args.push_back(f.rfind("--", 0) == 0 ? f : (dir / f).string());
  }
  WriteFile(dir / "tvk.ui", "old");
  EXPECT_EQ(RunProgram(args).exitCode, GetParam().exit_code);
  EXPECT_EQ(ReadFile(dir / "tvk.ui"), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            static_cast<long>(1 + std::count_if(GetParam().files.begin(), GetParam().files.end(),
                                                [](const std::string& f) { return f[0] == '!'; })))
      << "no temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(
    MkUpdateInfo, MkUpdateInfoRefuses,
    testing::Values(FailureCase{"no_files", {}, 2}, FailureCase{"missing_file", {"!a", "b"}, 1},
                    FailureCase{"folder", {"."}, 1},
                    FailureCase{"same_name_other_case", {"!a.exe", "!A.EXE"}, 1},
                    FailureCase{"same_name_other_case_non_ascii",
                                {"!\xC3\x84.exe", "!\xC3\xA4.exe"}, 1},
                    // The program would read this line as a comment and never find the file.
                    FailureCase{"name_read_as_a_comment", {"!#setup.exe"}, 1},
                    FailureCase{"name_with_a_control_character", {"!a\x01.exe"}, 1},
                    FailureCase{"unknown_option", {"--fast", "!a"}, 2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MkUpdateInfo, RefusesAFifoWithoutWaitingOnIt) {
  ScratchFolder dir;
  testing_support::FifoTrap fifo(dir / "setup.exe");
  WriteFile(dir / "tvk.ui", "old");
  EXPECT_EQ(RunProgram({kTool, dir / "tvk.ui", dir / "setup.exe"}).exitCode, 1);
  EXPECT_FALSE(fifo.Released());
  EXPECT_EQ(ReadFile(dir / "tvk.ui"), "old");
}

// OUT is replaced only when it is a regular file (or missing): a FIFO, a device or a folder in
// its place is refused with one line and left as it was.
TEST(MkUpdateInfo, LeavesAnOutThatIsNoRegularFileAlone) {
  namespace fs = std::filesystem;
  ScratchFolder dir;
  WriteFile(dir / "setup.exe", "hello");
  testing_support::FifoTrap fifo(dir / "fifo.ui");
  fs::create_directory(dir / "folder.ui");
  std::vector<std::string> outs = {"fifo.ui", "folder.ui"};
  if (testing_support::MakeNullDevice(dir / "null.ui")) {
    outs.push_back("null.ui");  // a null device; only root may make one
  }
  for (const std::string& out : outs) {
    const auto result = RunProgram({kTool, dir / out, dir / "setup.exe"},
                                   testing_support::Capture::kOutputAndErrors);
    EXPECT_EQ(result.exitCode, 1) << out;
    EXPECT_EQ(result.output,
              "mkupdateinfo: " + (dir / out).string() + ": cannot write: not a regular file\n");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.ui"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.ui"));
  if (outs.back() == "null.ui") {
    EXPECT_TRUE(fs::is_character_file(dir / "null.ui"));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()),
            static_cast<long>(outs.size() + 1))
      << "no temporary file left behind";
  EXPECT_FALSE(fifo.Released());
}

// A symbolic link stays: the file it leads to is replaced.
TEST(MkUpdateInfo, WritesThroughASymbolicLink) {
  namespace fs = std::filesystem;
  ScratchFolder dir;
  WriteFile(dir / "setup.exe", "hello");
  fs::create_directory(dir / "published");
  WriteFile(dir / "published/tvk.ui", "old");
  fs::create_symlink("published/tvk.ui", dir / "tvk.ui");
  ASSERT_EQ(RunProgram({kTool, dir / "tvk.ui", dir / "setup.exe"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "tvk.ui"));
  ASSERT_TRUE(tvkui::Parse(ReadFile(dir / "published/tvk.ui")));
  EXPECT_EQ(tvkui::Parse(ReadFile(dir / "published/tvk.ui"))->files.at(0).name, "setup.exe");
}

// The list is UTF-8 text: a file name that is not UTF-8 cannot be listed, and is not taken for
// another one.
TEST(MkUpdateInfo, RefusesAFileNameThatIsNotUtf8) {
  ScratchFolder dir;
  WriteFile(dir / "setup\xFF.exe", "hello");
  WriteFile(dir / "tvk.ui", "old");
  const auto result = RunProgram({kTool, dir / "tvk.ui", dir / "setup\xFF.exe"},
                                 testing_support::Capture::kOutputAndErrors);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "mkupdateinfo: " + (dir / "setup\xFF.exe").string() +
                               ": the file name is not UTF-8, which the list cannot hold\n");
  EXPECT_EQ(ReadFile(dir / "tvk.ui"), "old");
}

TEST(MkUpdateInfo, RefusesABadProductCode) {
  ScratchFolder dir;
  WriteFile(dir / "a.bin", "a");
  EXPECT_EQ(RunProgram({kTool, "--product", "Q V", dir / "tvk.ui", dir / "a.bin"}).exitCode, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "tvk.ui"));
}

TEST(MkUpdateInfo, CannotWriteIntoAMissingFolder) {
  ScratchFolder dir;
  WriteFile(dir / "a.bin", "a");
  EXPECT_EQ(RunProgram({kTool, dir / "no/tvk.ui", dir / "a.bin"}).exitCode, 1);
}

}  // namespace
