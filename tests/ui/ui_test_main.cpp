// Runs the user-interface tests on the offscreen platform: no display, no user folders.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/window.h"
#include "support/scratch/scratch.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt and fontconfig keep their run-time and cache files in a folder of this run.
  const testing_support::ScratchFolder scratch;
  const testing_support::ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.Path().string());
  const testing_support::ScopedEnv cache("XDG_CACHE_HOME", scratch.Path().string());
  testing::InitGoogleTest(&argc, argv);
  platform::ui::Application app(argc, argv);
  return RUN_ALL_TESTS();
}
