// What each stand-in library exports, read by nm from the built file: the entry points the program
// binds and nothing of the code linked into it, which would otherwise be visible process-wide.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "support/process/process.h"

namespace {

struct Library {
  const char* name;
  const char* path;
  std::set<std::string> exports;
};

void PrintTo(const Library& library, std::ostream* out) { *out << library.name; }

std::set<std::string> DynamicSymbols(const std::string& path) {
  const auto nm = testing_support::RunProgram({"nm", "-D", "--defined-only", path});
  EXPECT_EQ(nm.exitCode, 0) << "nm " << path;
  std::set<std::string> names;
  std::istringstream lines(nm.output);
  for (std::string line; std::getline(lines, line);) {
    const auto last_space = line.rfind(' ');
    if (last_space != std::string::npos) names.insert(line.substr(last_space + 1));
  }
  return names;
}

class StandInExports : public testing::TestWithParam<Library> {};

TEST_P(StandInExports, AreTheEntryPointsOnly) {
  EXPECT_EQ(DynamicSymbols(GetParam().path), GetParam().exports);
}

INSTANTIATE_TEST_SUITE_P(
    Maker, StandInExports,
    testing::Values(
        Library{"engine", ENGINE_LIBRARY,
                {"Y4Net_CheckFileCRC", "Y4Net_CloseHandle", "Y4Net_GetAt", "Y4Net_GetCount",
                 "Y4Net_GetUpdateData2"}},
        // The module loader hands the library the program's last error.
        Library{"profile", PROFILE_LIBRARY,
                {"TvkInst2_GetSecProfileString", "TvkInst2_WriteSecProfileString",
                 "TvkInst2_GetSecProfileInt", "TvkInst2_WriteSecProfileInt", "TvkInst2_GetUserInfo",
                 "TvkInst2_SetUserInfo", "TvkInst2_GetLastError", "TvkInst2_EnDeSecData",
                 "PlatformModule_BindLastError"}},
        Library{"helper", HELPER_LIBRARY, {"GetFunctions"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
