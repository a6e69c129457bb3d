// The setting of the skinned-dialog tests: the program's resources, and the font families a test
// says are installed (the face caches forget their answers with each change).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "downloader/InterfaceFont.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#include "res/resources.h"

namespace ui_test {

// std::nullopt gives back the families really installed.
inline void InstallFonts(std::optional<std::vector<std::wstring>> families) {
  platform::ui::SetFontFamiliesForTesting(std::move(families));
  ResetFontCachesForTesting();
}

class SkinTest : public testing::Test {
 protected:
  void SetUp() override { platform::ui::SetResourceModule(&res::Module()); }
  void TearDown() override {
    platform::ui::SetResourceModule(nullptr);
    InstallFonts(std::nullopt);
  }
};

}  // namespace ui_test
