// Behaviour that needs a fresh process, or two processes sharing one log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "Common/LogFile.h"
#include "log_test_support.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::SizeIs;
using logtest::MessagesIn;

logtest::ProcessResult Probe(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {LOG_PROBE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return logtest::RunProgram(argv);
}

TEST(LogProcessTest, NotSetUpFormatsNoPrefixAndTheFirstPrefixShowsNoDistance) {
  const auto result = Probe({"first-prefix"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(std::regex_match(
      result.output, std::regex(std::string("21 ") + logtest::kPrefixPattern + "\n")))
      << result.output;
  EXPECT_TRUE(result.output.ends_with("[000000]\n")) << result.output;
}

TEST(LogProcessTest, KindFiveMutesTheTraceForTheRestOfTheRun) {
  logtest::TempDir dir;
  logtest::WriteKeyFile(dir / "log.key", 5);
  const auto result = Probe({"mute", dir.Path().string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "");  // not even the debugger line
  EXPECT_THAT(MessagesIn(dir), ElementsAre("[LOG] before"));
}

TEST(LogProcessTest, TwoProcessesShareTheLogWithoutInterleaving) {
  logtest::TempDir dir;
  logtest::WriteKeyFile(dir / "log.key", 5);
  constexpr int kLines = 60;
  logtest::ProcessResult first, second;
  std::thread a([&] { first = Probe({"write", dir.Path().string(), std::to_string(kLines), "A"}); });
  std::thread b([&] { second = Probe({"write", dir.Path().string(), std::to_string(kLines), "B"}); });
  a.join();
  b.join();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_EQ(second.exitCode, 0) << second.output;

  const auto messages = MessagesIn(dir);
  ASSERT_THAT(messages, SizeIs(2 * kLines));
  int next[2] = {0, 0};
  const std::regex pattern("([AB]) ([0-9]+) (w+)");
  for (const std::string& message : messages) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(message, m, pattern)) << message;
    EXPECT_EQ(std::stoi(m[2]), next[m[1] == "B"]++);
    EXPECT_EQ(m[3].length(), 100);
  }
}

TEST(LogProcessTest, WriterGivesUpAfterTheSharedLocksWait) {
  logtest::TempDir dir;
  logtest::WriteKeyFile(dir / "log.key", 5);
  // This process holds the lock file that the probe's log uses.
  platform::NamedMutex holder(logtest::Wide(dir / "trace.log.lock"), {});
  ASSERT_TRUE(holder.LockFor(std::chrono::milliseconds(0)));
  const auto result = Probe({"write", dir.Path().string(), "1", "A"});
  holder.Unlock();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::istringstream out(result.output);
  unsigned long code = 0;
  long long elapsed = 0;
  out >> code >> elapsed;
  EXPECT_EQ(code, kLogLockTimedOut);
  EXPECT_GE(elapsed, 900);  // waited for the lock, not given up at once
  EXPECT_FALSE(fs::exists(dir / "trace.log"));
}

// Every rotation takes the full file's name away (mode 1 deletes it, modes 2 and 3 rename it);
// while another process has the file open without delete sharing, the rotation and the line fail
// with 32 and the file stays as it was. (A writer that opened the file between this writer's
// check and its rotation, as lock modes 1 and 2 allow, would otherwise lose its records; here a
// reader that lets writers in stands for it.)
class RotationWhileHeldTest : public ::testing::TestWithParam<int> {};

TEST_P(RotationWhileHeldTest, FailsAndKeepsTheFileWhileAnotherProcessHasItOpen) {
  logtest::TempDir dir;
  logtest::WriteKeyFile(dir / "log.key", 5);
  const std::string folder = dir.Path().string();
  const std::string mode = std::to_string(GetParam());
  ASSERT_EQ(Probe({"rotation", folder, mode, "first"}).output, "0\n");
  ASSERT_EQ(Probe({"rotation", folder, mode, "second"}).output, "0\n");  // the file is full
  {
    platform::File other = platform::File::Open(
        logtest::Wide(dir / "trace.log"), platform::GENERIC_READ,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE, platform::OPEN_EXISTING);
    ASSERT_TRUE(other);
    EXPECT_EQ(Probe({"rotation", folder, mode, "third"}).output, "32\n");
    EXPECT_THAT(MessagesIn(dir), ElementsAre("first", "second"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2)
        << "only the log and its key file";
  }
  EXPECT_EQ(Probe({"rotation", folder, mode, "fourth"}).output, "0\n");
  EXPECT_THAT(MessagesIn(dir), ElementsAre("fourth"));
}

INSTANTIATE_TEST_SUITE_P(Modes, RotationWhileHeldTest,
                         ::testing::Values(kLogRotateDelete, kLogRotateOldFile,
                                           kLogRotateTimestamp));

// A writer that starts a file keeps its old counter and gives the file that counter plus 1.
// Here B starts the file, A adopts it (counter 1) and fills it, B rotates it and starts a new one,
// again with counter 1: A must see that this is not the file whose key it holds, and take the
// new file's key instead of writing with the old one.
TEST(LogProcessTest, AWriterNoticesAFileAnotherStartedWithTheCounterItHolds) {
  logtest::TempDir dir;
  logtest::WriteKeyFile(dir / "log.key", 5);
  const std::string folder = dir.Path().string();
  const std::string limit = std::to_string(128 + 2 * 64);  // the header and two records
  logtest::ProcessResult a, b;
  std::thread writerB([&] {
    b = Probe(
        {"steps", folder, limit, "w:b1", "signal:made", "await:full", "w:b2", "signal:rotated"});
  });
  std::thread writerA([&] {
    a = Probe({"steps", folder, limit, "await:made", "w:a1", "w:a2", "signal:full", "await:rotated",
               "w:a3"});
  });
  writerA.join();
  writerB.join();
  ASSERT_EQ(b.exitCode, 0) << b.output;
  ASSERT_EQ(a.exitCode, 0) << a.output;
  EXPECT_EQ(b.output, "b1=0\nb2=0\n");
  EXPECT_EQ(a.output, "a1=0\na2=0\na3=0\n");

  EXPECT_THAT(MessagesIn(dir, "trace.log.old.log"), ElementsAre("b1", "a1", "a2"));
  EXPECT_THAT(MessagesIn(dir), ElementsAre("b2", "a3"));
  // The new file does carry the counter A held: the case above was really met.
  EXPECT_EQ(logtest::ReadBack(dir / "trace.log", dir / "log.key").counter, 1u);
}

}  // namespace
