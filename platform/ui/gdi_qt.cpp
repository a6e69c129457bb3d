// Pictures, fonts and drawing contexts over QImage and QPainter.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/text/text.h"
#include "platform/ui/line_break.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/resources.h"

namespace platform::ui {

// ---- conversions ---------------------------------------------------------------------------

QString ToQString(std::wstring_view text) {
  // Converts through UTF-16 because QChar holds UTF-16 code units, so the length given to QString
  // is the count of those units rather than of wide characters.
  std::u16string u16 = platform::ToUtf16(text);
  return QString(reinterpret_cast<const QChar*>(u16.data()), static_cast<qsizetype>(u16.size()));
}

// QString::size counts UTF-16 units, which is exactly the length the view over utf16() needs.
std::wstring FromQString(const QString& text) {
  return platform::FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

// Only the red, green and blue bytes are carried over, so the QColor is always fully opaque and
// the top byte of the COLORREF is ignored.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) {
  return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}
// RECT right and bottom edges are exclusive, so the width is right - left. For example, {10, 5,
// 30, 25} becomes a 20 by 20 QRect at (10, 5).
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Computes a * b / c in 64 bits, rounds halves away from zero, and returns -1 when c is 0. For
// example, MulDiv(96, 95, 720) = (9120 + 360) / 720 = 13, and MulDiv(-7, 1, 2) = -((7 + 1) / 2) =
// -4.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long product = static_cast<long long>(a) * b;
  long long half = std::llabs(static_cast<long long>(c)) / 2;
  // The sign is worked out on its own so that the rounding, done on magnitudes, is the same for
  // negative results.
  bool negative = (product < 0) != (c < 0);
  long long q = (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
  return static_cast<int>(negative ? -q : q);
}

// Returns the rounded logical vertical density. It falls back to 96 when there is no application
// object or primary screen, or when the screen reports a non-positive density.
int ScreenLogPixelsY() {
  if (!QGuiApplication::instance()) return 96;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 96;
  int dpi = qRound(screen->logicalDotsPerInchY());
  return dpi > 0 ? dpi : 96;
}

// ---- font families -------------------------------------------------------------------------

namespace {
// Guards only the test override; the real family list is fetched outside the lock.
std::mutex g_familiesMutex;
std::optional<std::vector<std::wstring>> g_familiesOverride;
std::atomic<int> g_enumerations{0};

// Returns a copy of the override whenever one is set, even with no application object. Otherwise
// it returns the installed families, or an empty list when there is no application.
std::vector<std::wstring> CurrentFamilies() {
  {
    std::lock_guard lock(g_familiesMutex);
    if (g_familiesOverride) return *g_familiesOverride;
  }
  std::vector<std::wstring> out;
  if (!QGuiApplication::instance()) return out;
  // The font database is asked on the user-interface thread, whichever thread wants to know.
  QStringList families;
  // The list is read right after this call, so the result relies on RunOnUiThread having run the
  // lambda by the time it returns.
  RunOnUiThread([&] { families = QFontDatabase::families(); });
  for (const QString& f : families) out.push_back(FromQString(f));
  return out;
}
}  // namespace

// Calls proc for each family in order and stops as soon as proc returns 0. It returns proc's last
// result; with no families, proc is never called and the result is 1.
int EnumFontFamilies(const std::function<int(std::wstring_view face)>& proc) {
  // Counted before the list is fetched, so calls that find no families still count.
  ++g_enumerations;
  int last = 1;
  for (const std::wstring& face : CurrentFamilies()) {
    last = proc(face);
    if (last == 0) break;
  }
  return last;
}

// Names are compared exactly and case-sensitively, against a list fetched anew on every call.
bool IsFontFamilyInstalled(std::wstring_view face) {
  for (const std::wstring& f : CurrentFamilies()) {
    if (f == face) return true;
  }
  return false;
}

// Passing std::nullopt removes the override and brings back the live list.
void SetFontFamiliesForTesting(std::optional<std::vector<std::wstring>> families) {
  std::lock_guard lock(g_familiesMutex);
  g_familiesOverride = std::move(families);
}

int FontEnumerationCount() { return g_enumerations.load(); }

// The faces the program asks for are Windows faces; where they are missing the text is drawn in
// the first installed of the stand-ins, all of which hold the Japanese glyphs. The proportional
// Gothic faces get a proportional stand-in first, so that texts keep roughly their Windows widths.
void InstallFontSubstitutes() {
  static const char16_t* const kAsked[] = {
      u"Meiryo", u"Meiryo Bold", u"\u30E1\u30A4\u30EA\u30AA",
      u"\u30E1\u30A4\u30EA\u30AA \u30DC\u30FC\u30EB\u30C9", u"Meiryo UI", u"MS Shell Dlg",
      u"MS Shell Dlg 2"};
  static const char16_t* const kAskedProportional[] = {u"MS PGothic", u"MS P\u30B4\u30B7\u30C3\u30AF",
                                                       u"MS UI Gothic"};
  const QStringList stand_ins = {"Noto Sans CJK JP", "Noto Sans JP", "IPAPGothic", "VL PGothic",
                                 "Droid Sans Fallback", "Noto Sans CJK SC"};
  // The two proportional faces come first and are followed by the whole general list, so they
  // appear in it twice.
  const QStringList proportional_stand_ins = QStringList{"IPAPGothic", "VL PGothic"} + stand_ins;
  const auto substitute = [](const char16_t* face, const QStringList& by) {
    const QString name = QString::fromUtf16(face);
    // Installed faces are left alone; only names the font database does not know get substitutes.
    if (!QFontDatabase::hasFamily(name)) QFont::insertSubstitutions(name, by);
  };
  for (const char16_t* face : kAsked) substitute(face, stand_ins);
  for (const char16_t* face : kAskedProportional) substitute(face, proportional_stand_ins);
}

// Carries over height, weight, italic, underline and strike-out; other LOGFONTW fields, such as
// the character set, are not read.
QFont ToQFont(const LOGFONTW& lf) {
  QString face = ToQString(lf.lfFaceName);
  QFont f;
  // An empty face name keeps the QFont's default family.
  if (!face.isEmpty()) f.setFamilies({face});
  // A face named after its bold style ("Meiryo Bold") that is not installed is drawn bold in
  // its substitute.
  bool boldByName = !face.isEmpty() && !QFontDatabase::hasFamily(face) &&
                    (face.contains(u"Bold") || face.contains(QString::fromUtf16(u"\u30DC\u30FC\u30EB\u30C9")));
  // Only character heights (negative) are produced by the program; a positive cell height is
  // taken as the character height, which is close enough for the fallback faces.
  int px = lf.lfHeight == 0 ? 12 : std::abs(lf.lfHeight);
  // For example, lfHeight -16 and 16 both give a 16-pixel font, and 0 gives 12.
  f.setPixelSize(px);
  // Weights of 600 and above, or a missing face with a bold name, give Bold; every other weight
  // becomes Normal.
  f.setWeight(lf.lfWeight >= 600 || boldByName ? QFont::Bold : QFont::Normal);
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  return f;
}

// ---- Font, Pen, Brush ----------------------------------------------------------------------

Font Font::CreateIndirect(const LOGFONTW& lf) {
  Font f;
  f.m_lf = lf;
  f.m_valid = true;
  return f;
}

Font Font::CreatePointFont(int pointTenths, std::wstring_view face) {
  LOGFONTW lf;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfFaceName = std::wstring(face);
  // At 96 dpi, 90 tenths of a point give MulDiv(96, 90, 720) = 12, stored as lfHeight -12, which
  // is a character height.
  lf.lfHeight = -std::abs(MulDiv(ScreenLogPixelsY(), pointTenths, 720));
  return CreateIndirect(lf);
}

const Font& Font::DefaultGui() {
  // Built once, on first use; C++ makes this static initialisation thread-safe.
  static const Font font = [] {
    LOGFONTW lf;
    lf.lfHeight = -12;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfFaceName = L"MS UI Gothic";
    Font f = CreateIndirect(lf);
    f.m_stock = true;
    return f;
  }();
  return font;
}

const Brush& Brush::White() {
  static const Brush b(RGB(255, 255, 255));
  return b;
}

const Brush& Brush::Hollow() {
  static const Brush b;
  return b;
}

// ---- Bitmap, Icon --------------------------------------------------------------------------

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;
Bitmap::Bitmap(Bitmap&&) noexcept = default;
Bitmap& Bitmap::operator=(Bitmap&&) noexcept = default;

// Gives a null Bitmap for null data, zero size or data Qt cannot decode. The size is narrowed to
// int for loadFromData.
Bitmap Bitmap::FromEncoded(const unsigned char* data, std::size_t size) {
  Bitmap b;
  QImage img;
  if (data && size > 0 && img.loadFromData(data, static_cast<int>(size)) && !img.isNull()) {
    b.m_data = std::make_unique<Data>();
    // Decoded pictures are converted to the same opaque 32-bit format that Create makes, so pixel
    // reads and drawing see one layout.
    b.m_data->image = img.convertToFormat(QImage::Format_RGB32);
  }
  return b;
}

// An unknown resource id gives a null Bitmap rather than an error.
Bitmap Bitmap::Load(UINT id) {
  const BinaryResource* r = FindBitmapResource(id);
  return r ? FromEncoded(r->data, r->size) : Bitmap();
}

// A non-positive width or height gives a null Bitmap.
Bitmap Bitmap::Create(int width, int height) {
  Bitmap b;
  if (width <= 0 || height <= 0) return b;
  b.m_data = std::make_unique<Data>();
  b.m_data->image = QImage(width, height, QImage::Format_RGB32);
  // A new QImage's pixels are uninitialised, so the bitmap is filled black first.
  b.m_data->image.fill(Qt::black);
  return b;
}

bool Bitmap::IsNull() const { return !m_data || m_data->image.isNull(); }
int Bitmap::Width() const { return IsNull() ? 0 : m_data->image.width(); }
int Bitmap::Height() const { return IsNull() ? 0 : m_data->image.height(); }
void Bitmap::Reset() { m_data.reset(); }

COLORREF Bitmap::GetPixel(int x, int y) const {
  if (IsNull() || !m_data->image.valid(x, y)) return 0xFFFFFFFF;
  return FromQColor(QColor(m_data->image.pixel(x, y)));
}

bool Bitmap::SavePng(const std::string& path) const {
  // Returns false without writing anything for a null bitmap; otherwise it returns QImage::save's
  // result.
  return !IsNull() && m_data->image.save(QString::fromStdString(path), "PNG");
}

Icon::Icon() = default;
Icon::~Icon() = default;
// Copies share one Data through the shared_ptr, so copying an icon does not copy its image.
Icon::Icon(const Icon&) = default;
Icon& Icon::operator=(const Icon&) = default;

Icon Icon::Load(UINT id) {
  Icon icon;
  const BinaryResource* r = FindIconResource(id);
  if (!r) return icon;
  QImage img;
  // Unlike Bitmap, the decoded image keeps its own format, alpha included.
  if (!img.loadFromData(r->data, static_cast<int>(r->size))) return icon;
  icon.m_data = std::make_shared<Data>();
  icon.m_data->image = img;
  return icon;
}

bool Icon::IsNull() const { return !m_data || m_data->image.isNull(); }

// ---- DC ------------------------------------------------------------------------------------

DC::DC() : m_impl(std::make_unique<Impl>()) {}
DC::~DC() = default;

// The painter and image are borrowed and never ended or deleted here. If image is null, BitBlt
// from this DC and GetPixel on it do nothing.
PainterDC::PainterDC(QPainter* painter, QImage* image) {
  m_impl->painter = painter;
  m_impl->image = image;
}

MemoryDC::MemoryDC() = default;

// Selecting nothing destroys the owned QPainter, which ends painting on the bitmap before the DC
// goes away.
MemoryDC::~MemoryDC() { SelectBitmap(nullptr); }

// Returns the bitmap selected before. A null or empty bitmap leaves no painter, so drawing calls
// do nothing until a real bitmap is selected.
Bitmap* MemoryDC::SelectBitmap(Bitmap* bitmap) {
  Bitmap* previous = m_impl->selected;
  // The old painter is destroyed first, ending painting on the old image before a new QPainter
  // begins. A paint device takes one active painter at a time, and this also holds when the same
  // bitmap is selected again.
  m_impl->ownedPainter.reset();
  m_impl->painter = nullptr;
  m_impl->image = nullptr;
  m_impl->selected = bitmap;
  if (bitmap && !bitmap->IsNull()) {
    // The DC keeps pointers into the bitmap's image, so the bitmap must outlive its selection.
    m_impl->image = &bitmap->data()->image;
    m_impl->ownedPainter = std::make_unique<QPainter>(m_impl->image);
    m_impl->painter = m_impl->ownedPainter.get();
  }
  return previous;
}

// Each setter returns the previous value so that callers can restore it. Selected fonts, pens and
// brushes are kept as pointers and must stay valid while selected.
COLORREF DC::SetTextColor(COLORREF color) { return std::exchange(m_impl->textColor, color); }
COLORREF DC::GetTextColor() const { return m_impl->textColor; }
int DC::SetBkMode(int mode) { return std::exchange(m_impl->bkMode, mode); }
COLORREF DC::SetBkColor(COLORREF color) { return std::exchange(m_impl->bkColor, color); }
const Font* DC::SelectFont(const Font* font) { return std::exchange(m_impl->font, font); }
const Pen* DC::SelectPen(const Pen* pen) { return std::exchange(m_impl->pen, pen); }
const Brush* DC::SelectBrush(const Brush* brush) { return std::exchange(m_impl->brush, brush); }

// Falls back to the default GUI font when no font is selected or the selected one is null.
const Font& DC::CurrentFont() const {
  return m_impl->font && !m_impl->font->IsNull() ? *m_impl->font : Font::DefaultGui();
}

void DC::FillRect(const RECT& rect, const Brush& brush) {
  // A hollow brush paints nothing.
  if (!m_impl->painter || brush.IsHollow()) return;
  m_impl->painter->fillRect(ToQRect(rect), ToQColor(brush.Color()));
}

void DC::FillSolidRect(const RECT& rect, COLORREF color) { FillRect(rect, Brush(color)); }

// Source composition makes the copied pixels replace the destination instead of blending with it.
void DC::BitBlt(int x, int y, int w, int h, const DC& source, int sx, int sy) {
  QPainter* p = m_impl->painter;
  const QImage* src = source.m_impl->image;
  if (!p || !src || w <= 0 || h <= 0) return;
  // Only the part of the source rectangle that lies on the source picture is copied.
  QRect from = QRect(sx, sy, w, h).intersected(src->rect());
  if (from.isEmpty()) return;
  // The destination shifts by as much as the source was clipped. For example, with sx = -2 and w =
  // 10, source columns 0 to 7 land at x + 2 onwards.
  QPoint to(x + (from.left() - sx), y + (from.top() - sy));
  p->save();
  p->setCompositionMode(QPainter::CompositionMode_Source);
  p->drawImage(to, *src, from);
  p->restore();
}

void DC::DrawIcon(int x, int y, const Icon& icon) {
  QPainter* p = m_impl->painter;
  if (!p || icon.IsNull()) return;
  // The icon is scaled to the system icon size, ignoring aspect ratio, unless it already has that
  // size.
  const QSize size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  const QImage& image = icon.data()->image;
  p->drawImage(QRect(QPoint(x, y), size),
               image.size() == size ? image
                                    : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

namespace {
// Runs on every text call, because the selected font or text colour may have changed since the
// last one.
void PrepareText(DC::Impl& d, const Font& font) {
  d.painter->setFont(ToQFont(font.GetLogFont()));
  d.painter->setPen(ToQColor(d.textColor));
}
}  // namespace

// (x, y) is the top-left of the text cell; the baseline lies ascent pixels below y.
void DC::TextOut(int x, int y, std::wstring_view text) {
  if (!m_impl->painter) return;
  PrepareText(*m_impl, CurrentFont());
  QString s = ToQString(text);
  QFontMetrics fm(m_impl->painter->font());
  // In OPAQUE mode the background box spans the text's advance and the font's height.
  if (m_impl->bkMode == OPAQUE) {
    m_impl->painter->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()),
                              ToQColor(m_impl->bkColor));
  }
  m_impl->painter->drawText(QPoint(x, y + fm.ascent()), s);
}

namespace {

// Text as DrawText shows it: "&" underlines the character after it and "&&" stands for one "&",
// unless DT_NOPREFIX.
struct PrefixedText {
  std::wstring shown;
  std::vector<bool> underlined;  // one flag per character of `shown`
};

// Each prefix & sets underlineNext and is dropped. The next character is kept and underlined
// unless it is itself &, so "&&" gives one plain & and a trailing & vanishes. For example, "Save
// &As" becomes "Save As" with only the A flagged.
PrefixedText ResolvePrefixes(std::wstring_view text, bool prefixes) {
  PrefixedText out;
  bool underlineNext = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (prefixes && text[i] == L'&' && !underlineNext) {
      underlineNext = true;
      continue;
    }
    const bool literalAmpersand = underlineNext && text[i] == L'&';
    out.shown.push_back(text[i]);
    out.underlined.push_back(underlineNext && !literalAmpersand);
    underlineNext = false;
  }
  return out;
}

// The characters [begin, end) of `text` for QPainter's mnemonic syntax.
QString MnemonicLine(const PrefixedText& text, std::size_t begin, std::size_t end) {
  std::wstring line;
  for (std::size_t i = begin; i < end; ++i) {
    // Underlined characters get an & in front and literal & characters are doubled. A flagged A
    // followed by a literal & becomes "&A&&", so QPainter shows exactly what ResolvePrefixes
    // resolved.
    if (text.underlined[i]) line += L'&';
    line += text.shown[i] == L'&' ? std::wstring_view(L"&&") : std::wstring_view(&text.shown[i], 1);
  }
  return ToQString(line);
}

// Draws one line of text into `row`; returns the row's height.
int DrawRow(DC::Impl& d, const QRect& row, int flags, const QString& line) {
  QPainter* p = d.painter;
  // TextDontClip is used because DrawText has already clipped to the caller's rectangle.
  flags |= Qt::TextSingleLine | Qt::TextShowMnemonic | Qt::TextDontClip;
  // The box is measured before drawing so that the OPAQUE background covers only the text, not the
  // whole row.
  const QRect bounds = p->boundingRect(row, flags, line);
  if (d.bkMode == OPAQUE) p->fillRect(bounds, ToQColor(d.bkColor));
  p->drawText(row, flags, line);
  return bounds.height();
}

}  // namespace

// Returns the height drawn: the text box height for a single line, otherwise the line spacing
// times the number of lines. It returns 0 when there is no painter.
int DC::DrawText(std::wstring_view text, const RECT& rect, UINT format) {
  if (!m_impl->painter) return 0;
  PrepareText(*m_impl, CurrentFont());
  // DT_CENTER wins when both DT_CENTER and DT_RIGHT are set.
  const int align = (format & DT_CENTER)  ? Qt::AlignHCenter
                    : (format & DT_RIGHT) ? Qt::AlignRight
                                          : Qt::AlignLeft;
  const PrefixedText shown = ResolvePrefixes(text, (format & DT_NOPREFIX) == 0);
  const QRect r = ToQRect(rect);
  QPainter* p = m_impl->painter;
  p->save();
  // The caller's rectangle is intersected with any clip already set, never widening it. The
  // restore below undoes it.
  p->setClipRect(r, p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  int height = 0;
  if (format & DT_SINGLELINE) {
    const int vertical = (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    height = DrawRow(*m_impl, r, align | vertical, MnemonicLine(shown, 0, shown.shown.size()));
  } else {
    // The lines are laid out here, by the rules of line_break.h, and drawn one by one.
    const QFontMetricsF metrics(p->font());
    const auto measure = [&](std::wstring_view part) {
      return metrics.horizontalAdvance(ToQString(part));
    };
    // Without DT_WORDBREAK the width is infinite, so only line feeds start new lines.
    const double width =
        (format & DT_WORDBREAK) ? r.width() : std::numeric_limits<double>::infinity();
    const int spacing = qCeil(metrics.lineSpacing());  // whole pixels, as Qt spaces its lines
    // Line indices refer to shown.shown, the text after & resolution, so they match the underline
    // flags.
    for (const TextLine& line : WrapLines(shown.shown, width, measure)) {
      // Rows are stacked spacing pixels apart from the top of the rectangle; rows below it are
      // still laid out but are clipped away.
      const QRect row(r.left(), r.top() + height, r.width(), spacing);
      DrawRow(*m_impl, row, align | Qt::AlignTop, MnemonicLine(shown, line.begin, line.end));
      height += spacing;
    }
  }
  p->restore();
  return height;
}

SIZE DC::GetTextExtent(std::wstring_view text) const {
  // Builds the font from the LOGFONT instead of using the painter, so it works with no bitmap
  // selected. & prefixes are not resolved here.
  QFontMetrics fm(ToQFont(CurrentFont().GetLogFont()));
  return SIZE{fm.horizontalAdvance(ToQString(text)), fm.height()};
}

// Only moves the current position; LineTo also moves it, even when nothing can be drawn.
void DC::MoveTo(int x, int y) { m_impl->current = POINT{x, y}; }

namespace {
QPen ToQPen(const Pen* pen) {
  // With no pen, lines are drawn in black with width 0, Qt's one-pixel cosmetic pen. Widths of 1
  // or less map to that as well.
  if (!pen || pen->IsNull()) return QPen(Qt::black, 0);
  QPen q(ToQColor(pen->Color()));
  q.setWidth(pen->Width() <= 1 ? 0 : pen->Width());
  return q;
}

bool IsDotted(const Pen* pen) { return pen && !pen->IsNull() && pen->Style() == PS_DOT; }

// Dotted pens are drawn pixel by pixel, every other pixel along the way, so that the dots fall
// on the same pixels on every platform.
void DrawDotted(QPainter* p, const Pen& pen, const std::vector<QPoint>& path) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(QPen(ToQColor(pen.Color()), 0));
  // Starts with the path's first pixel, so a 5-pixel path marks pixels 0, 2 and 4.
  for (std::size_t i = 0; i < path.size(); i += 2) p->drawPoint(path[i]);
  p->restore();
}

// The pixels from `from` towards `to` (not included), for axis-parallel lines.
void AppendSegment(std::vector<QPoint>& path, QPoint from, QPoint to) {
  // Each coordinate steps by -1, 0 or 1. From (0, 0) to (3, 0) it adds (0, 0), (1, 0) and (2, 0).
  // A path that is not axis-parallel would never reach `to`, so callers only pass axis-parallel
  // ones.
  QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
  for (QPoint at = from; at != to; at += step) path.push_back(at);
}
}  // namespace

void DC::LineTo(int x, int y) {
  POINT from = m_impl->current;
  // The position is stored before the painter check, so it moves even on a DC that cannot draw.
  m_impl->current = POINT{x, y};
  if (!m_impl->painter) return;
  // The end point itself is not drawn; for the axis-parallel lines the program draws, that is
  // the line one pixel shorter.
  int ex = x, ey = y;
  // For example, a line from (2, 5) to (10, 5) is drawn to (9, 5). Diagonal lines keep their end
  // point.
  if (from.y == y && from.x != x) ex += (x > from.x) ? -1 : 1;
  if (from.x == x && from.y != y) ey += (y > from.y) ? -1 : 1;
  // A zero-length line draws nothing.
  if (from.x == x && from.y == y) return;
  QPainter* p = m_impl->painter;
  // Only axis-parallel dotted lines take the pixel path; diagonal ones are drawn with an ordinary
  // QPen.
  if (IsDotted(m_impl->pen) && (from.x == x || from.y == y)) {
    std::vector<QPoint> path;
    AppendSegment(path, QPoint(from.x, from.y), QPoint(x, y));
    DrawDotted(p, *m_impl->pen, path);
    return;
  }
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(ToQPen(m_impl->pen));
  p->drawLine(QPoint(from.x, from.y), QPoint(ex, ey));
  p->restore();
}

// Right and bottom are exclusive: the fill covers [left, right) by [top, bottom), and the outline
// runs along the outermost pixels inside.
void DC::Rectangle(int left, int top, int right, int bottom) {
  QPainter* p = m_impl->painter;
  if (!p || right <= left || bottom <= top) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  // With no brush selected, the interior is filled white.
  const Brush* brush = m_impl->brush ? m_impl->brush : &Brush::White();
  if (!brush->IsHollow()) p->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(brush->Color()));
  if (IsDotted(m_impl->pen)) {
    std::vector<QPoint> path;  // clockwise from the top-left corner
    AppendSegment(path, QPoint(left, top), QPoint(right - 1, top));
    AppendSegment(path, QPoint(right - 1, top), QPoint(right - 1, bottom - 1));
    AppendSegment(path, QPoint(right - 1, bottom - 1), QPoint(left, bottom - 1));
    AppendSegment(path, QPoint(left, bottom - 1), QPoint(left, top));
    // In a 1 by 1 rectangle every segment is empty, so its single pixel is added by hand.
    if (path.empty()) path.push_back(QPoint(left, top));
    // Restored before DrawDotted, which saves and restores the painter itself.
    p->restore();
    DrawDotted(p, *m_impl->pen, path);
    return;
  }
  p->setPen(ToQPen(m_impl->pen));
  p->setBrush(Qt::NoBrush);
  // A one-pixel pen's drawRect covers width + 1 pixels, hence the -1. For example, (0, 0, 4, 3)
  // outlines columns 0 to 3 and rows 0 to 2.
  p->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  p->restore();
}

// Inverts every other border pixel, those where x + y is even, so drawing the same rectangle twice
// restores the picture.
void DC::DrawFocusRect(const RECT& rect) {
  QPainter* p = m_impl->painter;
  if (!p || rect.right <= rect.left || rect.bottom <= rect.top) return;
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  // NotDestination inverts whatever lies under each point, whatever the pen colour.
  p->setCompositionMode(QPainter::RasterOp_NotDestination);
  p->setPen(QPen(Qt::black, 0));
  auto dot = [&](int x, int y) {
    if (((x + y) & 1) == 0) p->drawPoint(x, y);
  };
  for (int x = rect.left; x < rect.right; ++x) {
    dot(x, rect.top);
    // These guards stop a one-pixel-high or one-pixel-wide rectangle from inverting the same
    // pixels twice, which would cancel out.
    if (rect.bottom - 1 > rect.top) dot(x, rect.bottom - 1);
  }
  // For the same reason, the side loops skip the top and bottom rows that the first loop already
  // inverted.
  for (int y = rect.top + 1; y < rect.bottom - 1; ++y) {
    dot(rect.left, y);
    if (rect.right - 1 > rect.left) dot(rect.right - 1, y);
  }
  p->restore();
}

int DC::GetDeviceCaps(int index) const {
  // Both directions report the vertical density; every other index gives 0.
  if (index == LOGPIXELSY || index == LOGPIXELSX) return ScreenLogPixelsY();
  return 0;
}

COLORREF DC::GetPixel(int x, int y) const {
  // Returns 0xFFFFFFFF when there is no image or the point lies outside it, the same value
  // Bitmap::GetPixel returns.
  if (!m_impl->image || !m_impl->image->valid(x, y)) return 0xFFFFFFFF;
  return FromQColor(QColor(m_impl->image->pixel(x, y)));
}

}  // namespace platform::ui
