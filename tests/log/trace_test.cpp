#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "Common/LogFile.h"
#include "Common/Trace.h"
#include "log_test_support.h"
#include "platform/error/last_error.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Traces go to a log file set up in a temporary folder; the lines are read back without prefix.
using TraceTest = logtest::TraceLogTest;

TEST_F(TraceTest, LevelsAreTagged) {
  const std::pair<int, const char*> cases[] = {{0, "LOG"}, {1, "LOG"}, {2, "ASS"}, {3, "ERR"},
                                               {4, "WAR"}, {5, "TRA"}, {6, "FUN"}, {7, "LOG"},
                                               {255, "LOG"}};
  std::vector<std::string> expected;
  for (const auto& [level, tag] : cases) {
    LogWrite(kTraceToLogFile, static_cast<BYTE>(level), L"level %d", level);
    expected.push_back(std::string("[") + tag + "] level " + std::to_string(level));
  }
  EXPECT_EQ(Messages(), expected);
}

TEST_F(TraceTest, RecordsOfEachKind) {
  TraceTarget record{};
  EXPECT_EQ(InitTraceTarget(&record, kTraceKindAssert), &record);
  EXPECT_EQ(record.kind, kTraceKindAssert);
  EXPECT_EQ(record.output, 1);
  TraceV(&record, L"<%s>, FILE(%s) LINE(%d)", L"FALSE", L"main", 627);

  InitTraceTarget(&record, kTraceKindError);
  SetLastError(5);
  TraceV(&record, L"%s", L"x");
  EXPECT_EQ(GetLastError(), 5u);  // tracing keeps the caller's last error

  InitTraceTarget(&record, kTraceKindLog);
  TraceV(&record, L"plain %d", 1);

  // Kinds that write nothing (a kind-5 record built by hand does not mute).
  for (DWORD kind : {0u, 5u, 6u, 7u, 1000u}) {
    const TraceTarget silent{kind, 1};
    TraceV(&silent, L"silent %u", kind);
  }
  // Kind 4 needs the "TRA" switch, which is off.
  InitTraceTarget(&record, kTraceKindTrace);
  TraceV(&record, L"trace");
  TraceV(&record, nullptr);
  TraceV(nullptr, L"no record");

  EXPECT_THAT(Messages(), ElementsAre("[ASS] <FALSE>, FILE(main) LINE(627)",
                                      "[ERR] x (LastError:5)", "[LOG] plain 1"));
}

TEST_F(TraceTest, HelpersForCallers) {
  SetLastError(126);
  TraceAssertion(L"NULL != m_hModule", L"TvkI2Wrapper", 42);
  TraceError(L"[Y4Common_LoadLibrary] fail path(%s)", L"/opt/prod/");
  EXPECT_EQ(GetLastError(), 126u);
  EXPECT_THAT(Messages(),
              ElementsAre("[ASS] <NULL != m_hModule>, FILE(TvkI2Wrapper) LINE(42)",
                          "[ERR] [Y4Common_LoadLibrary] fail path(/opt/prod/) (LastError:126)"));
}

TEST_F(TraceTest, TraceKindFollowsTheSwitch) {
  TraceTarget record{};
  InitTraceTarget(&record, kTraceKindTrace);
  // Read anew for every record: absent, 0, 2, 1, absent again.
  const std::pair<const char*, int> cases[] = {{"", 0},
                                               {"\"DebugLog\"=dword:00000000\n", 0},
                                               {"\"DebugLog\"=dword:00000002\n", 0},
                                               {"\"DebugLog\"=dword:00000001\n", 1},
                                               {"", 0}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    registry_.WriteMachineHive(std::string("[Software\\Tervik\\GHTW\\CORVANE10GHT]\n") +
                               cases[i].first);
    EXPECT_EQ(IsTraceSwitchOn(), cases[i].second) << i;
    TraceV(&record, L"switch %d", static_cast<int>(i));
  }
  EXPECT_THAT(Messages(), ElementsAre("[TRA] switch 3"));
}

TEST_F(TraceTest, LongMessagesAreCut) {
  const std::wstring message(2000, L'x');
  TraceTarget record{};
  InitTraceTarget(&record, kTraceKindLog);
  TraceV(&record, L"%s", message.c_str());
  InitTraceTarget(&record, kTraceKindError);
  SetLastError(7);
  TraceV(&record, L"%s", message.c_str());
  LogWriteLastError(kTraceToLogFile, L"%s", message.c_str());
  const std::string kept(1023, 'x');
  // Through kind 3 the message fills the buffer, so " (LastError:7)" is lost.
  EXPECT_THAT(Messages(), ElementsAre("[LOG] " + kept, "[ERR] " + kept, "[ERR] " + kept));
}

TEST_F(TraceTest, LastErrorIsSignedDecimal) {
  SetLastError(0xFFFFFFFEu);
  EXPECT_EQ(LogWriteLastError(kTraceToLogFile, L"m"), 0);
  EXPECT_THAT(Messages(), ElementsAre("[ERR] m (LastError:-2)"));
}

TEST_F(TraceTest, DebuggerOutputGoesToStandardError) {
  testing::internal::CaptureStderr();
  SetLastError(3);
  LogWriteLastError(kTraceToDebugger, L"boom %s", L"here");
  LogWrite(kTraceToDebugger, kTraceLevelWarning, L"careful");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ERR] boom here (LastError:3)\n[WAR] careful\n");
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(TraceTest, NothingIsWrittenWhenTheLogIsNotSetUp) {
  ShutdownLog();
  TraceAssertion(L"FALSE", L"main", 1);
  TraceError(L"nothing");
  EXPECT_FALSE(fs::exists(dir_ / "trace.log"));
}

}  // namespace
