// The skinned dialogs when minimised: the icon background erased and the icon centred at the
// system icon size, one piece of code for all three.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>

#include "app/app_test_support.h"
#include "downloader/ZvMessageBoxDlg.h"
#include "downloader/ZvProxySettingDlg.h"
#include "res/resource_ids.h"
#include "res/resources.h"

namespace {

using namespace platform::ui;

struct MinimisedCase {
  const char* name;
  std::function<std::unique_ptr<CZvBaseDlg>(const std::filesystem::path& folder)> make;
};
void PrintTo(const MinimisedCase& c, std::ostream* os) { *os << c.name; }

// The dialog's own painting, without its controls (which a minimised window does not show).
QImage PaintedAlone(const Window& window) {
  QImage image;
  ui_test::OnUi([&] {
    QWidget* widget = test::WidgetOf(window);
    image = QImage(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  });
  return image;
}

// What the icon painting must give for a client area of `size`: the erased background with the
// icon at ((w - 32 + 1) / 2, (h - 32 + 1) / 2).
Bitmap Expected(QSize size) {
  Bitmap picture = Bitmap::Create(size.width(), size.height());
  MemoryDC dc;
  dc.SelectBitmap(&picture);
  dc.FillSolidRect(RECT{0, 0, size.width(), size.height()}, RGB(240, 240, 240));
  const int cx = GetSystemMetrics(SM_CXICON);
  const int cy = GetSystemMetrics(SM_CYICON);
  dc.DrawIcon((size.width() - cx + 1) / 2, (size.height() - cy + 1) / 2, Icon::Load(IDR_MAINFRAME));
  dc.SelectBitmap(nullptr);
  return picture;
}

class MinimisedDialogs : public testing::TestWithParam<MinimisedCase> {
 protected:
  void SetUp() override { SetResourceModule(&res::Module()); }
  void TearDown() override { SetResourceModule(nullptr); }

  testing_support::ScopedRegistry registry_;
  testing_support::ScratchFolder folder_;
};

TEST_P(MinimisedDialogs, ShowTheirIconCentred) {
  std::unique_ptr<CZvBaseDlg> dialog = GetParam().make(folder_.Path());
  ui_test::RunScript([&] {
    ui_test::ModalRun run(*dialog);
    ASSERT_EQ(test::InnermostModalDialog(), dialog.get());
    const QImage normal = PaintedAlone(*dialog);
    ui_test::OnUi([&] { test::WidgetOf(*dialog)->showMinimized(); });
    EXPECT_TRUE(dialog->IsIconic());
    const QImage minimised = PaintedAlone(*dialog);
    dialog->EndDialog(IDCANCEL);
    run.Result();

    const Bitmap expected = Expected(minimised.size());
    int differing = 0;
    for (int y = 0; y < minimised.height(); ++y)
      for (int x = 0; x < minimised.width(); ++x)
        if (ui_test::PixelAt(minimised, x, y) != expected.GetPixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);
    // Not minimised, the dialog draws its skin instead.
    EXPECT_NE(normal, minimised);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MinimisedDialogs,
    testing::Values(
        MinimisedCase{"main_window",
                      [](const std::filesystem::path& folder) -> std::unique_ptr<CZvBaseDlg> {
                        // No configuration: the window waits with its error, nothing runs.
                        auto dlg = std::make_unique<CDownloaderDlg>();
                        dlg->m_strConfigFolder = folder.wstring();
                        return dlg;
                      }},
        MinimisedCase{"proxy_dialog",
                      [](const std::filesystem::path&) -> std::unique_ptr<CZvBaseDlg> {
                        return std::make_unique<CZvProxySettingDlg>();
                      }},
        MinimisedCase{"message_box",
                      [](const std::filesystem::path&) -> std::unique_ptr<CZvBaseDlg> {
                        auto box = std::make_unique<CZvMessageBoxDlg>(nullptr);
                        box->m_pszText = L"text";
                        box->m_nType = ZV_MB_OK;
                        return box;
                      }}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
