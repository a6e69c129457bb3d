// The product-key path read through the profile library of the installed product.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "Common/PeMOCorvaneCommon.h"
#include "Common/TvkI2Wrapper.h"
#include "platform/error/last_error.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "support/scratch/scratch.h"

namespace {

using testing_support::ScratchFolder;
using testing_support::WriteFile;

const std::string kLibrary = TVKI2_DIR "/libTvkI2.so";
const std::string kIncompleteLibrary = TVKI2_INCOMPLETE_DIR "/libTvkI2.so";

class ProductKeyPath : public testing::Test {
 public:  // the failure table prepares through the fixture
  void SetUp() override {
    ::setenv("DL_REGISTRY_DIR", (root_ / "registry").c_str(), 1);
    install_ = root_ / "Tervik Product";
    std::filesystem::create_directory(install_);
  }

  void RegisterInstallPath(const std::string& folder) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tervik\\PeMOCorvane10", KEY_WRITE,
                              &key, nullptr),
              0);
    const std::wstring value = platform::FromUtf8(folder);
    ASSERT_EQ(RegSetValueExW(key, L"InstallPath", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              0);
    RegCloseKey(key);
  }

  void InstallLibrary(const std::string& library = kLibrary) {
    std::filesystem::copy_file(library, install_ + "/libTvkI2.so",
                               std::filesystem::copy_options::overwrite_existing);
  }

  void WriteProfile(const std::string& text) { WriteFile(install_ + "/product.dat", text); }

  // A complete installation whose profile names the key path.
  void Install() {
    RegisterInstallPath(install_);
    InstallLibrary();
    WriteProfile("[INFO]\nProductKeyPath=/opt/tervik/keys\n");
  }

  ScratchFolder root_;
  std::string install_;
  wchar_t out_[MAX_PATH] = {};
};

TEST_F(ProductKeyPath, ReadsTheValueOfTheInstalledProduct) {
  Install();
  EXPECT_EQ(GetProductKeyPath(out_), 0u);
  EXPECT_STREQ(out_, L"/opt/tervik/keys");
}

struct FailureCase {
  const char* name;
  std::function<void(ProductKeyPath&)> prepare;
  DWORD result;
};

class ProductKeyPathFailure : public ProductKeyPath,
                              public testing::WithParamInterface<FailureCase> {};

TEST_P(ProductKeyPathFailure, GivesTheErrorNumber) {
  GetParam().prepare(*this);
  SetLastError(0);
  EXPECT_EQ(GetProductKeyPath(out_), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    ProductKeyPath, ProductKeyPathFailure,
    testing::Values(
        FailureCase{"not_registered", [](ProductKeyPath&) {}, ERROR_FUNCTION_FAILED},
        FailureCase{"no_library",
                    [](ProductKeyPath& f) {
                      f.Install();
                      std::filesystem::remove(f.install_ + "/libTvkI2.so");
                    },
                    ERROR_MOD_NOT_FOUND},
        FailureCase{"entry_point_missing",
                    [](ProductKeyPath& f) {
                      f.Install();
                      f.InstallLibrary(kIncompleteLibrary);
                    },
                    ERROR_PROC_NOT_FOUND},
        FailureCase{"no_profile",
                    [](ProductKeyPath& f) {
                      f.Install();
                      std::filesystem::remove(f.install_ + "/product.dat");
                    },
                    ERROR_FILE_NOT_FOUND},
        FailureCase{"no_value",
                    [](ProductKeyPath& f) {
                      f.Install();
                      f.WriteProfile("[INFO]\nOther=1\n");
                    },
                    ERROR_FILE_NOT_FOUND},
        FailureCase{"empty_value",
                    [](ProductKeyPath& f) {
                      f.Install();
                      f.WriteProfile("[INFO]\nProductKeyPath=\n");
                    },
                    ERROR_INVALID_DATA}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProductKeyPath, LoadLibraryNeedsANameAndTheInstallFolder) {
  SetLastError(0);
  EXPECT_EQ(Y4Common_LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Y4Common_LoadLibrary(L""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Y4Common_LoadLibrary(L"TvkI2.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

  Install();
  const HMODULE module = Y4Common_LoadLibrary(L"TvkI2.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "TvkInst2_GetSecProfileString"), nullptr);
  FreeLibrary(module);
}

TEST_F(ProductKeyPath, LoadLibraryRefusesAPathThatWouldBeCut) {
  // 249 characters, the separator the install path gets, "/" and the name: 260 in all.
  RegisterInstallPath("/" + std::string(248, 'p'));
  SetLastError(0);
  EXPECT_EQ(Y4Common_LoadLibrary(L"TvkI2.dll"), nullptr);
  EXPECT_EQ(GetLastError(), 206u);
}

TEST_F(ProductKeyPath, WrapperIsUsableOnlyWithEveryEntryPoint) {
  Install();
  TvkI2Wrapper wrapper;
  ASSERT_TRUE(wrapper.Load());
  EXPECT_TRUE(wrapper.IsValid());
  const std::wstring profile = platform::FromUtf8(install_ + "/product.dat");
  EXPECT_EQ(wrapper.ReadProductKeyPath(profile.c_str(), out_), 16u);
  EXPECT_EQ(wrapper.ReadProductKeyPath(nullptr, out_), 0u);
  wrapper.Unload();
  EXPECT_EQ(wrapper.m_hModule, nullptr);
  EXPECT_EQ(wrapper.m_pfnGSPS, nullptr);
  EXPECT_FALSE(wrapper.IsValid());
  EXPECT_EQ(wrapper.ReadProductKeyPath(profile.c_str(), out_), 0u);

  InstallLibrary(kIncompleteLibrary);
  EXPECT_FALSE(wrapper.Load());
  EXPECT_EQ(wrapper.m_hModule, nullptr) << "an incomplete library is released";
  EXPECT_EQ(wrapper.m_pfnGSPS, nullptr);
}

// The only test of this program that uses the process-wide cache.
TEST_F(ProductKeyPath, CacheKeepsASuccessAndRetriesAFailure) {
  EXPECT_EQ(GetProductKeyPathCached(nullptr), ERROR_INVALID_PARAMETER);

  RegisterInstallPath(install_);
  InstallLibrary();
  EXPECT_EQ(GetProductKeyPathCached(out_), ERROR_FILE_NOT_FOUND);

  WriteProfile("[INFO]\nProductKeyPath=/opt/first\n");
  EXPECT_EQ(GetProductKeyPathCached(out_), 0u) << "a failure is not remembered";
  EXPECT_STREQ(out_, L"/opt/first");

  // Neither the library nor the profile is read again.
  std::filesystem::remove(install_ + "/libTvkI2.so");
  WriteProfile("[INFO]\nProductKeyPath=/opt/second\n");
  wchar_t again[MAX_PATH] = {};
  EXPECT_EQ(GetProductKeyPathCached(again), 0u);
  EXPECT_STREQ(again, L"/opt/first");
  EXPECT_EQ(GetProductKeyPath(again), ERROR_MOD_NOT_FOUND);
}

}  // namespace
