// The title strip of the skinned dialogs: the logo, then " -" and the caption in white, placed by
// the faces the system reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloader/InterfaceFont.h"
#include "downloader/ZvBaseDlg.h"
#include "res/resource_ids.h"
#include "res/resources.h"
#include "skin_test.h"
#include "ui_test_support.h"

namespace {

using namespace platform::ui;
using ui_test::PixelAt;

constexpr COLORREF kBand = RGB(0, 91, 144);
constexpr COLORREF kWhite = RGB(255, 255, 255);
const std::wstring kCaption = L"プロキシ設定";

class StripProbe : public CZvBaseDlg {
 public:
  StripProbe() : CZvBaseDlg(0, nullptr) {}
};

class TitleStrip : public ui_test::SkinTest {
 protected:
  // The strip as the dialog draws it on its band.
  static QImage Strip(const std::wstring& caption) {
    StripProbe probe;
    probe.m_strCaption = caption;
    return ui_test::Paint(320, 32, kBand, [&](DC& dc) { probe.DrawTitleBar(&dc); });
  }
  // The strip put together by hand: the logo at (10, 9), " -" at (111, y), the caption at (125, y).
  static QImage Composed(LPCWSTR regularFace, LPCWSTR boldFace, int y) {
    return ui_test::Paint(320, 32, kBand, [&](DC& dc) {
      Bitmap logo = Bitmap::Load(IDB_LOGO);
      MemoryDC source;
      source.SelectBitmap(&logo);
      dc.BitBlt(10, 9, 99, 12, source, 0, 0);
      source.SelectBitmap(nullptr);
      Font regular = CreateInterfaceFont(12, regularFace, dc, true, false);
      Font bold = CreateInterfaceFont(12, boldFace, dc, true, false);
      dc.SetTextColor(0xFFFFFF);
      dc.SetBkMode(TRANSPARENT);
      dc.SelectFont(&regular);
      dc.TextOut(111, y, L" -");
      dc.SelectFont(&bold);
      dc.TextOut(125, y, kCaption);
      dc.SelectFont(nullptr);
    });
  }
  // The first and last column in [from, to) where something is drawn on the band.
  static std::pair<int, int> DrawnColumns(const QImage& image, int from, int to) {
    int first = -1, last = -1;
    for (int x = from; x < to; ++x)
      for (int y = 0; y < image.height(); ++y)
        if (PixelAt(image, x, y) != kBand) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return {first, last};
  }
};

TEST_F(TitleStrip, WithoutACaptionItShowsOnlyTheLogo) {
  QImage strip = Strip(L"");
  int logo = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 320; ++x) {
      if (x >= 10 && x < 109 && y >= 9 && y < 21) {
        logo += PixelAt(strip, x, y) == kWhite;
      } else {
        ASSERT_EQ(PixelAt(strip, x, y), kBand) << x << "," << y;
      }
    }
  EXPECT_GT(logo, 100);
}

struct StripCase {
  const char* name;
  std::vector<std::wstring> installed;
  LPCWSTR regular;
  LPCWSTR bold;
  int y;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class TitleStripFaces : public TitleStrip, public testing::WithParamInterface<StripCase> {};

TEST_P(TitleStripFaces, PlaceTheDashAndTheCaption) {
  ui_test::InstallFonts(GetParam().installed);
  QImage strip = Strip(kCaption);
  EXPECT_EQ(strip, Composed(GetParam().regular, GetParam().bold, GetParam().y));
  // Nothing between the logo and the dash; the dash before x 125, the caption from there on.
  EXPECT_EQ(DrawnColumns(strip, 109, 111).first, -1);
  auto [dashFirst, dashLast] = DrawnColumns(strip, 111, 125);
  EXPECT_GT(dashFirst, 111);  // after the space
  EXPECT_LT(dashLast, 125);
  auto [captionFirst, captionLast] = DrawnColumns(strip, 125, 320);
  EXPECT_GE(captionFirst, 125);
  EXPECT_LE(captionFirst, 128);
  EXPECT_GT(captionLast, 160);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, TitleStripFaces,
    testing::Values(StripCase{"latin_meiryo", {FACE_MEIRYO}, FACE_MEIRYO, FACE_MEIRYO_BOLD, 7},
                    StripCase{"japanese_meiryo", {FACE_MEIRYO_JP}, FACE_MEIRYO_JP, FACE_MEIRYO_JP_BOLD, 10},
                    StripCase{"japanese_meiryo_and_meiryo_ui", {FACE_MEIRYO_JP, FACE_MEIRYO_UI}, FACE_MEIRYO_JP,
                              FACE_MEIRYO_JP_BOLD, 7},
                    StripCase{"meiryo_ui_alone", {FACE_MEIRYO_UI}, FACE_MS_PGOTHIC, FACE_MS_PGOTHIC, 7},
                    StripCase{"no_meiryo", {}, FACE_MS_PGOTHIC, FACE_MS_PGOTHIC, 10}),
    [](const auto& p) { return std::string(p.param.name); });

// Same faces, Meiryo UI present or not: the text stands 3 rows lower without it, unchanged.
TEST_F(TitleStrip, WithoutMeiryoOrMeiryoUiTheTextStandsThreeRowsLower) {
  ui_test::InstallFonts(std::vector<std::wstring>{FACE_MEIRYO_UI});
  QImage high = Strip(kCaption);
  ui_test::InstallFonts(std::vector<std::wstring>{});
  QImage low = Strip(kCaption);
  int drawn = 0;
  for (int y = 0; y + 3 < 32; ++y)
    for (int x = 109; x < 320; ++x) {
      ASSERT_EQ(PixelAt(low, x, y + 3), PixelAt(high, x, y)) << x << "," << y;
      drawn += PixelAt(high, x, y) != kBand;
    }
  EXPECT_GT(drawn, 100);
  for (int x = 109; x < 320; ++x)
    for (int y = 0; y < 3; ++y) ASSERT_EQ(PixelAt(low, x, y), kBand);
}

}  // namespace
