// The profile library stand-in, loaded as the program loads it.
#include <gtest/gtest.h>

#include "maker/TvkI2/TvkI2.h"
#include "platform/error/last_error.h"
#include "platform/loader/loader.h"
#include "platform/text/text.h"
#include "support/scratch/fifo.h"
#include "support/scratch/scratch.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFile;

class ProfileLibrary : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(L"" TVKI2_DIR "/TvkI2.dll");
    ASSERT_NE(module_, nullptr);
    get_ = reinterpret_cast<TvkInst2GetSecProfileStringFn>(
        GetProcAddress(module_, "TvkInst2_GetSecProfileString"));
    ASSERT_NE(get_, nullptr);
    WriteFile(dir_ / "product.dat", "[INFO]\nProductKeyPath=/opt/keys\nOther=1\n[More]\n");
    file_ = dir_.Wide("product.dat");
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  HMODULE module_ = nullptr;
  TvkInst2GetSecProfileStringFn get_ = nullptr;
  ScratchFolder dir_;
  std::wstring file_;
  wchar_t out_[260] = {};
};

TEST_F(ProfileLibrary, ReadsAValueAndClearsTheLastError) {
  SetLastError(99);
  EXPECT_EQ(get_(L"INFO", L"ProductKeyPath", L"", out_, 260, file_.c_str()), 9u);
  EXPECT_STREQ(out_, L"/opt/keys");
  EXPECT_EQ(GetLastError(), 0u);

  EXPECT_EQ(get_(L"info", L"productkeypath", L"", out_, 4, file_.c_str()), 3u);
  EXPECT_STREQ(out_, L"/op");
}

// Error 2 for a missing value or file, 3 for a missing folder.
TEST_F(ProfileLibrary, MissingValueGivesTheDefaultAndTheError) {
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    std::wstring file;
    DWORD error;
  };
  const std::wstring missing_folder = dir_.Wide("absent") + L"/product.dat";
  const std::wstring through_a_file = dir_.Wide("file") + L"/product.dat";
  WriteFile(dir_ / "file", "");
  for (const Case& c : {Case{L"INFO", L"Missing", file_, 2u}, Case{L"Missing", L"Key", file_, 2u},
                        Case{L"INFO", L"ProductKeyPath", file_ + L".gone", 2u},
                        Case{L"INFO", L"ProductKeyPath", missing_folder, 3u},
                        Case{L"INFO", L"ProductKeyPath", through_a_file, 3u}}) {
    SetLastError(0);
    EXPECT_EQ(get_(c.section, c.key, L"", out_, 260, c.file.c_str()), 0u);
    EXPECT_STREQ(out_, L"");
    EXPECT_EQ(GetLastError(), c.error) << platform::ToUtf8(c.file);
    EXPECT_EQ(get_(c.section, c.key, L"fallback  ", out_, 260, c.file.c_str()), 8u);
    EXPECT_STREQ(out_, L"fallback");
  }
}

TEST_F(ProfileLibrary, ListsSectionsAndKeys) {
  EXPECT_EQ(get_(nullptr, nullptr, L"", out_, 260, file_.c_str()), 10u);
  EXPECT_EQ(std::wstring(out_, 11), std::wstring(L"INFO\0More\0\0", 11));
  EXPECT_EQ(get_(L"INFO", nullptr, L"", out_, 260, file_.c_str()), 21u);
  EXPECT_EQ(std::wstring(out_, 22), std::wstring(L"ProductKeyPath\0Other\0\0", 22));
}

TEST_F(ProfileLibrary, RefusesWhatItCannotRead) {
  std::filesystem::create_directory(dir_ / "folder.dat");
  WriteFile(dir_ / "big.dat", std::string(1024 * 1024 + 1, ';'));
  testing_support::FifoTrap fifo(dir_ / "fifo.dat");
  for (const std::string name : {"folder.dat", "big.dat", "fifo.dat"}) {
    SetLastError(0);
    EXPECT_EQ(get_(L"INFO", L"ProductKeyPath", L"", out_, 260, dir_.Wide(name).c_str()), 0u);
    EXPECT_EQ(GetLastError(), 13u) << name;
  }
  EXPECT_FALSE(fifo.Released()) << "the profile read waited on a FIFO";
  SetLastError(0);
  EXPECT_EQ(get_(L"INFO", L"ProductKeyPath", L"", nullptr, 260, file_.c_str()), 0u);
  EXPECT_EQ(GetLastError(), 87u);
  EXPECT_EQ(get_(L"INFO", L"ProductKeyPath", L"", out_, 260, nullptr), 0u);
}

TEST_F(ProfileLibrary, OtherEntryPointsAreBoundButNotSupported) {
  for (const char* name : {"TvkInst2_WriteSecProfileString", "TvkInst2_GetSecProfileInt",
                           "TvkInst2_WriteSecProfileInt", "TvkInst2_GetUserInfo",
                           "TvkInst2_SetUserInfo", "TvkInst2_GetLastError",
                           "TvkInst2_EnDeSecData"}) {
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  }
  const auto write = reinterpret_cast<TvkInst2WriteSecProfileStringFn>(
      GetProcAddress(module_, "TvkInst2_WriteSecProfileString"));
  SetLastError(0);
  EXPECT_EQ(write(L"INFO", L"k", L"v", file_.c_str()), 0);
  EXPECT_EQ(GetLastError(), 50u);
  const auto last = reinterpret_cast<TvkInst2GetLastErrorFn>(GetProcAddress(module_, "TvkInst2_GetLastError"));
  EXPECT_EQ(last(), 50u);
  const auto get_int = reinterpret_cast<TvkInst2GetSecProfileIntFn>(
      GetProcAddress(module_, "TvkInst2_GetSecProfileInt"));
  SetLastError(0);
  EXPECT_EQ(get_int(L"INFO", L"Other", 7, file_.c_str()), 7u) << "the default, not the value 1";
  EXPECT_EQ(GetLastError(), 50u);
}

}  // namespace
