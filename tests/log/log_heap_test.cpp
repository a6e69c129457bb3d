// Heap blocks taken by the trace front end and by the staging of log lines. The program's
// allocation functions are replaced by counting ones, which is why these tests are a program of
// their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Common/LogFile.h"
#include "Common/Trace.h"
#include "log_test_support.h"
#include "platform/error/last_error.h"

namespace {
thread_local std::size_t t_blocks = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++t_blocks;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using ::testing::ElementsAre;

// The heap blocks this thread takes while `work` runs.
template <typename Work>
std::size_t BlocksTakenBy(Work work) {
  const std::size_t before = t_blocks;
  work();
  return t_blocks - before;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The fixture sets its log up before a test counts anything, so none of its blocks are counted.
class LogHeapTest : public logtest::TraceLogTest {};

// The program's normal state: the log is not set up, and every record ends at the file sink.
TEST_F(LogHeapTest, TheTraceFrontEndTakesNoHeapBlock) {
  ShutdownLog();
  const std::wstring longMessage(2000, L'm');
  const std::string narrow = Repeat("narrow \xe6\x97\xa5\xe6\x9c\xac ", 40);  // 480 bytes
  DWORD sinkResult = 0;
  const std::size_t blocks = BlocksTakenBy([&] {
    LogWrite(kTraceToLogFile, kTraceLevelLog, L"%s %d %u %x %.2f %c %p", L"text", -5, 7u, 255u,
             3.14, L'c', static_cast<void*>(nullptr));
    LogWrite(kTraceToLogFile, kTraceLevelLog, L"%S|%-300.200hs|%C", narrow.c_str(),
             narrow.c_str(), 'n');
    LogWrite(kTraceToDebugger, kTraceLevelLog, L"\x65e5\x672c %s %S", longMessage.c_str(),
             narrow.c_str());
    LogWrite(kTraceToLogFile, kTraceLevelWarning, L"%s", longMessage.c_str());
    SetLastError(5);
    LogWriteLastError(kTraceToLogFile, L"failed %s", L"here");
    TraceTarget record{};
    for (DWORD kind : {kTraceKindLog, kTraceKindAssert, kTraceKindError}) {
      InitTraceTarget(&record, kind);
      TraceV(&record, L"kind %lu of %-8s|%08.3f", kind, L"record", 2.5);
    }
    TraceAssertion(L"FALSE", L"main", 627);
    TraceError(L"error %d", 3);
    sinkResult = LogToFile(L"%s", L"x");
  });
  EXPECT_EQ(blocks, 0u);
  EXPECT_EQ(sinkResult, ERROR_NOT_READY);
}

// A line is staged on the stack while its padded UTF-8 text takes at most 256 bytes (four
// records); a longer one takes one heap block and still comes out whole.
TEST_F(LogHeapTest, OnlyALongLineTakesAHeapBlockToBeStaged) {
  // The first line starts the file, the second adopts its header: from then on, lines differ
  // only in their text.
  ASSERT_EQ(LogFileWriteLine(L"start\r\n"), 0u);
  ASSERT_EQ(LogFileWriteLine(L"adopt\r\n"), 0u);
  const auto blocks = [](const std::wstring& line) {
    return BlocksTakenBy([&] { EXPECT_EQ(LogFileWriteLine(line.c_str()), 0u); });
  };
  const std::wstring longest = std::wstring(2045, L'\x3042') + L"\r\n";  // 6137 bytes
  const std::size_t base = blocks(L"short\r\n");
  EXPECT_EQ(blocks(std::wstring(250, L'a') + L"\r\n"), base);      // 252 bytes
  EXPECT_EQ(blocks(std::wstring(83, L'\x3042') + L"\r\n"), base);  // 251 bytes
  EXPECT_EQ(blocks(std::wstring(251, L'a') + L"\r\n"), base + 1);  // 253 bytes
  EXPECT_EQ(blocks(longest), base + 1);
  ShutdownLog();

  const std::string hiragana = "\xe3\x81\x82";  // U+3042
  EXPECT_THAT(logtest::ReadBack(dir_ / "trace.log", dir_ / "log.key").lines,
              ElementsAre("start", "adopt", "short", std::string(250, 'a'), Repeat(hiragana, 83),
                          std::string(251, 'a'), Repeat(hiragana, 2045)));
}

// Narrow arguments and non-ASCII text on their way into the file take no block of their own: a
// line of them takes what any short line takes, and reads back byte for byte.
TEST_F(LogHeapTest, NarrowArgumentsAndNonAsciiLinesTakeNoFurtherBlock) {
  ASSERT_EQ(LogToFile(L"%s", L"start"), 0u);
  ASSERT_EQ(LogToFile(L"%s", L"adopt"), 0u);
  const std::string narrow = "\xc3\xa4rger \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x92 end";
  const auto blocks = [](auto... args) {
    return BlocksTakenBy([&] { EXPECT_EQ(LogToFile(args...), 0u); });
  };
  const std::size_t base = blocks(L"%s", L"short");
  EXPECT_EQ(blocks(L"%S", narrow.c_str()), base);
  EXPECT_EQ(blocks(L"[%hs] %s", narrow.c_str(), L"\x00e4rger \x65e5\x672c \U0001F512 end"), base);
  EXPECT_EQ(blocks(L"%.3S|%8.2S|", narrow.c_str(), narrow.c_str()), base);
  ShutdownLog();

  EXPECT_THAT(Messages(), ElementsAre("start", "adopt", "short", narrow,
                                     "[" + narrow + "] " + narrow, "\xc3\xa4rg|      \xc3\xa4r|"));
}

}  // namespace
