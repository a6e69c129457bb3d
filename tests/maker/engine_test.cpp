// The engine stand-in's own contract: handles, records and the CRC check.
#include "maker/D4ODEZ/D4ODEZ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/scratch/fifo.h"
#include "support/process/process.h"
#include "support/scratch/scratch.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFile;

Y4NET_HANDLE Open(const ScratchFolder& dir) {
  return Y4Net_GetUpdateData2(0, "QVS", 4, 2, 65001, 0, dir.Path().c_str());
}

TEST(Engine, HandsOutRecordsUntilClosed) {
  ScratchFolder dir;
  WriteFile(dir / "tvk.ui", "TVKUI 1\nproduct QVS\na.exe\t3\t0000abcd\t12345678\t1\t0\n");
  const Y4NET_HANDLE handle = Open(dir);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(Y4Net_GetCount(handle), 1);

  _UD_FILE_DATA_MBCS record;
  std::memset(&record, 0xAA, sizeof record);
  record.cbSize = 320;
  ASSERT_NE(Y4Net_GetAt(handle, 0, &record), 0);
  EXPECT_EQ(record.cbSize, 320u);
  EXPECT_EQ(record.dwFileSize, 3u);
  EXPECT_STREQ(record.szFileName, "a.exe");
  EXPECT_EQ(record.dwCrc, 0xABCDu);
  EXPECT_EQ(record.dwAltCrc, 0x12345678u);
  EXPECT_EQ(record.wUseAltCrc, 1);
  EXPECT_EQ(record.nSkip, 0);

  _UD_FILE_DATA_MBCS again{};
  again.cbSize = 320;
  ASSERT_NE(Y4Net_GetAt(handle, 0, &again), 0);
  EXPECT_EQ(std::memcmp(&record, &again, sizeof record), 0) << "the same index, the same record";

  EXPECT_EQ(Y4Net_GetAt(handle, 1, &record), 0);
  EXPECT_EQ(Y4Net_GetAt(handle, -1, &record), 0);
  EXPECT_EQ(Y4Net_GetAt(handle, 0, nullptr), 0);
  record.cbSize = 319;
  EXPECT_EQ(Y4Net_GetAt(handle, 0, &record), 0);

  EXPECT_NE(Y4Net_CloseHandle(handle), 0);
  EXPECT_EQ(Y4Net_CloseHandle(handle), 0);
  EXPECT_EQ(Y4Net_GetCount(handle), 0);
  record.cbSize = 320;
  EXPECT_EQ(Y4Net_GetAt(handle, 0, &record), 0);
}

TEST(Engine, UnknownHandlesFindNothing) {
  _UD_FILE_DATA_MBCS record{};
  record.cbSize = 320;
  EXPECT_EQ(Y4Net_GetCount(0), 0);
  EXPECT_EQ(Y4Net_GetCount(0xDEADBEEF), 0);
  EXPECT_EQ(Y4Net_GetAt(0xDEADBEEF, 0, &record), 0);
  EXPECT_EQ(Y4Net_CloseHandle(0xDEADBEEF), 0);
}

TEST(Engine, NoHandleWithoutReadableUpdateInformation) {
  ScratchFolder dir;
  EXPECT_EQ(Open(dir), 0u);  // no file
  std::filesystem::create_directory(dir / "tvk.ui");
  EXPECT_EQ(Open(dir), 0u);  // a folder in its place
  std::filesystem::remove(dir / "tvk.ui");
  {
    testing_support::FifoTrap fifo(dir / "tvk.ui");
    EXPECT_EQ(Open(dir), 0u);  // a FIFO in its place, refused without waiting for a writer
    EXPECT_FALSE(fifo.Released());
  }
  EXPECT_EQ(Y4Net_GetUpdateData2(0, "QVS", 4, 2, 65001, 0, nullptr), 0u);
  EXPECT_EQ(Y4Net_GetUpdateData2(0, "QVS", 4, 2, 65001, 0, ""), 0u);
  EXPECT_EQ(Y4Net_GetUpdateData2(0, nullptr, 4, 2, 65001, 0, dir.Path().c_str()), 0u);
}

TEST(Engine, EmptyListStillGivesAHandle) {
  ScratchFolder dir;
  WriteFile(dir / "tvk.ui", "TVKUI 1\nproduct QVS\n");
  const Y4NET_HANDLE handle = Open(dir);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(Y4Net_GetCount(handle), 0);
  Y4Net_CloseHandle(handle);
}

TEST(Engine, ChecksTheCrcOfAFileAgainstAnIndependentPeer) {
  ScratchFolder dir;
  const std::string path = dir / "data.bin";
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 251));
  WriteFile(path, bytes);

  const auto rhash = testing_support::RunProgram({"rhash", "--printf=%c", path});
  ASSERT_EQ(rhash.exitCode, 0);
  const auto crc = static_cast<std::uint32_t>(std::stoul(rhash.output, nullptr, 16));
  EXPECT_NE(Y4Net_CheckFileCRC(crc, 0, path.c_str()), 0);
  EXPECT_EQ(Y4Net_CheckFileCRC(crc ^ 1, 0, path.c_str()), 0);
  EXPECT_EQ(Y4Net_CheckFileCRC(crc, 1, path.c_str()), 0) << "unknown mode";
  EXPECT_EQ(Y4Net_CheckFileCRC(crc, 0, (dir / "missing").c_str()), 0);
  EXPECT_EQ(Y4Net_CheckFileCRC(crc, 0, dir.Path().c_str()), 0) << "a folder";
  {
    testing_support::FifoTrap fifo(dir / "fifo");
    EXPECT_EQ(Y4Net_CheckFileCRC(0, 0, (dir / "fifo").c_str()), 0) << "a FIFO";
    EXPECT_FALSE(fifo.Released());
  }
  EXPECT_EQ(Y4Net_CheckFileCRC(crc, 0, nullptr), 0);

  WriteFile(path, "");
  EXPECT_NE(Y4Net_CheckFileCRC(0, 0, path.c_str()), 0) << "CRC-32 of nothing is 0";
}

}  // namespace
