#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

#include "support/scratch/scratch.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstring>

namespace {

using namespace platform::sys;

class VersionRecords : public testing::Test {
 protected:
  testing_support::ScopedRegistry registry_;
};

TEST_F(VersionRecords, DefaultIsWindows10SeenAsSixTwoOnThisProcessor) {
  OSVERSIONINFOEXW info {};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 2u);
  EXPECT_EQ(info.dwBuildNumber, 19045u);
  EXPECT_EQ(info.wProductType, VER_NT_WORKSTATION);

  auto rtl = reinterpret_cast<RtlGetVersionFn>(
      GetSystemProcAddress(GetSystemModuleHandle(L"ntdll.dll"), "RtlGetVersion"));
  ASSERT_NE(rtl, nullptr);
  OSVERSIONINFOW real {};
  real.dwOSVersionInfoSize = sizeof real;
  ASSERT_EQ(rtl(&real), 0);
  EXPECT_EQ(real.dwMajorVersion, 10u);
  EXPECT_EQ(real.dwMinorVersion, 0u);

  utsname names {};
  ASSERT_EQ(uname(&names), 0);
  SYSTEM_INFO system {};
  auto native = reinterpret_cast<GetNativeSystemInfoFn>(
      GetSystemProcAddress(GetSystemModuleHandle(L"Kernel32.DLL"), "GetNativeSystemInfo"));
  ASSERT_NE(native, nullptr);
  native(&system);
  if (std::strcmp(names.machine, "x86_64") == 0) {
    EXPECT_EQ(system.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  } else if (std::strcmp(names.machine, "aarch64") == 0) {
    EXPECT_EQ(system.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_ARM64);
  }
}

TEST_F(VersionRecords, TheRegistryCanSetAnotherRecord) {
  registry_.WriteMachineHive(
      "[SOFTWARE\\Downloader\\Platform\\Version]\n"
      "\"MajorVersion\"=dword:00000006\n\"MinorVersion\"=dword:00000001\n"
      "\"BuildNumber\"=dword:00001db1\n\"ProductType\"=dword:00000003\n"
      "\"CSDVersion\"=sz:\"Service Pack 1\"\n\"ProcessorArchitecture\"=dword:00000006\n");
  OSVERSIONINFOEXW info {};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);  // below 6.2 the real version is reported
  EXPECT_EQ(info.dwBuildNumber, 7601u);
  EXPECT_EQ(info.wProductType, VER_NT_SERVER);
  EXPECT_STREQ(info.szCSDVersion, L"Service Pack 1");
  const VersionRecord record = CurrentVersionRecord();
  EXPECT_EQ(record.native_architecture, PROCESSOR_ARCHITECTURE_IA64);
  EXPECT_EQ(record.native_machine, IMAGE_FILE_MACHINE_IA64);
}

TEST_F(VersionRecords, InjectedRecordDecidesWhichEntryPointsExist) {
  VersionRecord xp;
  xp.reported_major = xp.real_major = 5;
  xp.reported_minor = xp.real_minor = 1;
  xp.has_is_wow64_process2 = false;
  xp.has_get_product_info = false;
  xp.extended_available = false;
  {
    ScopedVersionRecord scoped(xp);
    SystemModule* kernel32 = GetSystemModuleHandle(L"kernel32");
    EXPECT_EQ(GetSystemProcAddress(kernel32, "IsWow64Process2"), nullptr);
    EXPECT_EQ(GetSystemProcAddress(kernel32, "GetProductInfo"), nullptr);
    EXPECT_NE(GetSystemProcAddress(kernel32, "GetNativeSystemInfo"), nullptr);
    EXPECT_NE(GetSystemProcAddress(kernel32, "GetSystemWow64DirectoryW"), nullptr);
    EXPECT_NE(GetSystemProcAddress(GetSystemModuleHandle(L"USER32.dll"), "IsWow64Message"),
              nullptr);
    OSVERSIONINFOEXW extended {};
    extended.dwOSVersionInfoSize = sizeof extended;
    EXPECT_FALSE(GetVersionExW(&extended));
    OSVERSIONINFOW basic {};
    basic.dwOSVersionInfoSize = sizeof basic;
    ASSERT_TRUE(GetVersionExW(&basic));
    EXPECT_EQ(basic.dwMajorVersion, 5u);
  }
  OSVERSIONINFOW basic {};
  basic.dwOSVersionInfoSize = sizeof basic;
  ASSERT_TRUE(GetVersionExW(&basic));
  EXPECT_EQ(basic.dwMajorVersion, 6u);
}

TEST(SystemModules, UnknownModulesAndWrongSizesFail) {
  EXPECT_EQ(GetSystemModuleHandle(L"shell32.dll"), nullptr);
  EXPECT_EQ(GetSystemProcAddress(GetSystemModuleHandle(L"ntdll"), "NoSuchCall"), nullptr);
  OSVERSIONINFOW info {};
  info.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExW(&info));
}

}  // namespace
