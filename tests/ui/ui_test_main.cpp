// Runs the user-interface tests on the offscreen platform: no display, no user folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/window.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt and fontconfig keep their run-time and cache files in a folder of this run.
  std::string scratch = (std::filesystem::temp_directory_path() / "dl-ui-test-XXXXXX").string();
  if (mkdtemp(scratch.data())) {
    setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
    setenv("XDG_CACHE_HOME", scratch.c_str(), 1);
  }
  testing::InitGoogleTest(&argc, argv);
  int result;
  {
    platform::ui::Application app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return result;
}
