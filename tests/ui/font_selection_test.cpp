// Face choice of the skinned interface with injected font-presence answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/ButtonEx.h"
#include "downloader/InterfaceFont.h"
#include "res/resources.h"
#include "skin_test.h"
#include "ui_test_support.h"

namespace {

using platform::ui::SetFontFamiliesForTesting;

class FontSelection : public ui_test::SkinTest {
 protected:
  static void Install(std::vector<std::wstring> families) { ui_test::InstallFonts(std::move(families)); }
};

struct SubstitutionCase {
  const char* name;
  std::vector<std::wstring> installed;
  std::wstring asked;
  std::wstring drawn;
};

class Substitution : public FontSelection, public testing::WithParamInterface<SubstitutionCase> {};

TEST_P(Substitution, ResolvesTheAskedFace) {
  Install(GetParam().installed);
  EXPECT_EQ(std::wstring(BaseDialogFonts().SubstituteMeiryo(GetParam().asked.c_str())), GetParam().drawn);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, Substitution,
    testing::Values(
        SubstitutionCase{"latin_meiryo", {L"Meiryo", L"Arial"}, L"Meiryo", L"Meiryo"},
        SubstitutionCase{"latin_bold", {L"Meiryo"}, L"Meiryo Bold", L"Meiryo Bold"},
        SubstitutionCase{"japanese_only", {FACE_MEIRYO_JP}, L"Meiryo", FACE_MEIRYO_JP},
        SubstitutionCase{"japanese_bold", {FACE_MEIRYO_JP}, L"Meiryo Bold", FACE_MEIRYO_JP_BOLD},
        SubstitutionCase{"none", {L"Arial"}, L"Meiryo", L"MS PGothic"},
        SubstitutionCase{"none_bold", {}, L"Meiryo Bold", L"MS PGothic"},
        SubstitutionCase{"lower_case_is_not_meiryo", {}, L"meiryo", L"meiryo"},
        SubstitutionCase{"japanese_name_passes", {}, FACE_MEIRYO_JP, FACE_MEIRYO_JP},
        SubstitutionCase{"other_face_passes", {L"Meiryo"}, L"MS PGothic", L"MS PGothic"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FontSelection, EachModuleEnumeratesAFaceOnceAndKeepsItsAnswer) {
  Install({L"Meiryo"});
  int before = platform::ui::FontEnumerationCount();
  EXPECT_TRUE(ButtonFonts().IsMeiryoInstalled());
  EXPECT_TRUE(ButtonFonts().IsMeiryoInstalled());
  EXPECT_EQ(platform::ui::FontEnumerationCount(), before + 1);
  SetFontFamiliesForTesting(std::vector<std::wstring>{});  // a later uninstall is not noticed
  EXPECT_TRUE(ButtonFonts().IsMeiryoInstalled());
  EXPECT_FALSE(MessageBoxFonts().IsMeiryoInstalled());  // another module asks again
  EXPECT_EQ(platform::ui::FontEnumerationCount(), before + 2);
}

TEST_F(FontSelection, TheLinkFaceIsAlwaysMsPGothic) {
  EXPECT_EQ(std::wstring(GetUIFontFace()), L"MS PGothic");
  EXPECT_EQ(GetUIFontFace(), GetUIFontFace());
}

TEST_F(FontSelection, ButtonCaptionsGrowOnlyForMsPGothic) {
  struct Case {
    std::vector<std::wstring> installed;
    LPCWSTR face;
    std::wstring resolved;
    int size;
  };
  const Case cases[] = {{{L"Meiryo"}, L"Meiryo", L"Meiryo", 12},
                        {{}, L"Meiryo", L"MS PGothic", 13},
                        {{}, FACE_MEIRYO_JP, FACE_MEIRYO_JP, 12},
                        {{}, FACE_MS_PGOTHIC_JP, FACE_MS_PGOTHIC_JP, 13}};
  for (const Case& c : cases) {
    Install(c.installed);
    ui_test::HostWindow host;
    CButtonEx button;
    button.Init(c.face, 0xFFFFFF, L"OK", RECT{0, 0, 69, 35}, &host, 1);
    EXPECT_EQ(std::wstring(button.m_pszFace), c.resolved);
    EXPECT_EQ(button.m_nTextSize, c.size) << std::string(c.resolved.begin(), c.resolved.end());
    EXPECT_EQ(std::wstring(button.m_pszAlign), L"center");
  }
}

TEST_F(FontSelection, TheRecipeGivesNinePointsForTwelvePixels) {
  platform::ui::MemoryDC dc;
  platform::ui::Font f = CreateInterfaceFont(12, L"Meiryo", dc, true, true);
  EXPECT_EQ(f.GetLogFont().lfHeight, -12);
  EXPECT_EQ(f.GetLogFont().lfQuality, CLEARTYPE_QUALITY);
  EXPECT_EQ(f.GetLogFont().lfUnderline, 1);
  platform::ui::Font plain = CreateInterfaceFont(13, L"MS PGothic", dc, false, false);
  EXPECT_EQ(plain.GetLogFont().lfHeight, -13);
  EXPECT_EQ(plain.GetLogFont().lfQuality, DEFAULT_QUALITY);
}

}  // namespace
