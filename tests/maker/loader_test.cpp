#include "platform/loader/loader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/error/last_error.h"
#include "support/scratch/scratch.h"

namespace {

const std::wstring kProbe = L"" PROBE_DIR "/LoaderProbe.dll";

struct NameCase {
  const wchar_t* name;
  const wchar_t* path;
};

class SharedLibraryPath : public testing::TestWithParam<NameCase> {};

TEST_P(SharedLibraryPath, MapsDllNamesOnly) {
  EXPECT_EQ(platform::SharedLibraryPathFor(GetParam().name), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, SharedLibraryPath,
    testing::Values(NameCase{L"/opt/p/TvkI2.dll", L"/opt/p/libTvkI2.so"},
                    NameCase{L"/opt/p//TvkI2.DLL", L"/opt/p//libTvkI2.so"},
                    NameCase{L"quvesk.dll", L"libquvesk.so"},
                    NameCase{L"/opt/p/libx.so", L"/opt/p/libx.so"},
                    NameCase{L"/opt/p/.dll", L"/opt/p/.dll"},
                    NameCase{L"/opt/p/a.dll.bak", L"/opt/p/a.dll.bak"},
                    NameCase{L"/opt/x.dll/a", L"/opt/x.dll/a"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

// Frees a module at the end of a test.
struct ModuleGuard {
  HMODULE module;
  ~ModuleGuard() {
    if (module != nullptr) FreeLibrary(module);
  }
};

TEST(Loader, LoadsADllNameAndBindsItsEntryPoints) {
  ModuleGuard probe{LoadLibraryW(kProbe.c_str())};
  ASSERT_NE(probe.module, nullptr);
  const auto answer = reinterpret_cast<int (*)()>(GetProcAddress(probe.module, "ProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  SetLastError(0);
  EXPECT_EQ(GetProcAddress(probe.module, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(FreeLibrary(probe.module), TRUE);
  probe.module = nullptr;
}

TEST(Loader, LoadLibraryExAcceptsTheAlteredSearchPathFlag) {
  ModuleGuard probe{LoadLibraryExW(kProbe.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)};
  EXPECT_NE(probe.module, nullptr);
}

TEST(Loader, ReportsWhatCannotBeLoaded) {
  testing_support::ScratchFolder dir;
  testing_support::WriteFile(dir / "libBroken.so", "not a library");
  struct Case {
    std::wstring name;
    DWORD error;
  };
  const std::wstring folder(dir.Path().wstring());
  for (const Case& c : {Case{folder + L"/Missing.dll", ERROR_MOD_NOT_FOUND},
                        Case{folder + L"/Broken.dll", ERROR_MOD_NOT_FOUND},
                        Case{L"", ERROR_INVALID_PARAMETER}}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
  EXPECT_EQ(FreeLibrary(nullptr), FALSE);
}

TEST(Loader, ModuleSetsTheCallersLastErrorOnItsOwnThread) {
  ModuleGuard probe{LoadLibraryW(kProbe.c_str())};
  ASSERT_NE(probe.module, nullptr);
  const auto set_error =
      reinterpret_cast<void (*)(std::uint32_t)>(GetProcAddress(probe.module, "ProbeSetLastError"));
  ASSERT_NE(set_error, nullptr);

  SetLastError(0);
  set_error(1234);
  EXPECT_EQ(GetLastError(), 1234u);

  DWORD other_thread = 1;
  std::thread([&] {
    set_error(5);
    other_thread = GetLastError();
  }).join();
  EXPECT_EQ(other_thread, 5u);
  EXPECT_EQ(GetLastError(), 1234u) << "each thread keeps its own last error";
}

}  // namespace
