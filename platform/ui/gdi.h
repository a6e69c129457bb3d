// Drawing: pictures, fonts, pens and brushes, and the drawing context that paints them onto a
// window or into an off-screen picture. Coordinates are pixels with (0, 0) at the top left.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

namespace platform::ui {

// A 24-bit picture in memory. Move-only: every copy of a picture is a picture of its own.
class Bitmap {
 public:
  Bitmap();
  ~Bitmap();
  Bitmap(Bitmap&&) noexcept;
  Bitmap& operator=(Bitmap&&) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // The bitmap resource `id` of the registered resource module; null when there is none.
  static Bitmap Load(UINT id);
  // A picture decoded from BMP (or any format the image reader knows); null when undecodable.
  static Bitmap FromEncoded(const unsigned char* data, std::size_t size);
  // A new picture of the given size, filled with black.
  static Bitmap Create(int width, int height);

  bool IsNull() const;
  explicit operator bool() const { return !IsNull(); }
  int Width() const;
  int Height() const;
  COLORREF GetPixel(int x, int y) const;
  void Reset();
  // Writes the picture as a PNG file.
  bool SavePng(const std::string& path) const;

  struct Data;
  Data* data() const { return m_data.get(); }

 private:
  std::unique_ptr<Data> m_data;
};

// A window icon; null when the resource is missing.
class Icon {
 public:
  Icon();
  ~Icon();
  Icon(const Icon&);
  Icon& operator=(const Icon&);
  static Icon Load(UINT id);
  bool IsNull() const;

  struct Data;
  Data* data() const { return m_data.get(); }

 private:
  std::shared_ptr<Data> m_data;
};

// The description of a font, as fonts are created and read back.
struct LOGFONTW {
  LONG lfHeight = 0;  // negative: the character height in pixels; 0: the default size
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = FW_DONTCARE;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = DEFAULT_QUALITY;
  BYTE lfPitchAndFamily = 0;
  std::wstring lfFaceName;
};

// A font: its description. Faces that are not installed are drawn with a substitute (see the
// README), so creating a font never fails for a well-formed description.
class Font {
 public:
  Font() = default;
  static Font CreateIndirect(const LOGFONTW& lf);
  // A font of `pointTenths` tenths of a point for `face`, with its height computed at the
  // screen's vertical resolution: lfHeight = -|MulDiv(LOGPIXELSY, pointTenths, 720)|.
  static Font CreatePointFont(int pointTenths, std::wstring_view face);
  // The stock interface font (DEFAULT_GUI_FONT).
  static const Font& DefaultGui();

  bool IsNull() const { return !m_valid; }
  bool IsStock() const { return m_stock; }
  const LOGFONTW& GetLogFont() const { return m_lf; }

 private:
  LOGFONTW m_lf;
  bool m_valid = false;
  bool m_stock = false;
};

class Pen {
 public:
  Pen() = default;
  // style PS_SOLID or PS_DOT (PS_GEOMETRIC may be or-ed in: a one-pixel pen either way).
  Pen(int style, int width, COLORREF color) : m_style(style), m_width(width), m_color(color), m_valid(true) {}
  bool IsNull() const { return !m_valid; }
  int Style() const { return m_style & 0xF; }
  int Width() const { return m_width; }
  COLORREF Color() const { return m_color; }

 private:
  int m_style = PS_SOLID;
  int m_width = 1;
  COLORREF m_color = 0;
  bool m_valid = false;
};

class Brush {
 public:
  Brush() = default;
  explicit Brush(COLORREF color) : m_color(color), m_hollow(false) {}
  static const Brush& White();   // the stock WHITE_BRUSH
  static const Brush& Hollow();  // the stock NULL_BRUSH: fills nothing
  bool IsHollow() const { return m_hollow; }
  COLORREF Color() const { return m_color; }

 private:
  COLORREF m_color = 0;
  bool m_hollow = true;
};

// A drawing context. A window's context paints onto the window during its erase and paint
// handlers; a MemoryDC paints into the picture selected into it. Every operation on a context
// without a target does nothing.
class DC {
 public:
  DC(const DC&) = delete;
  DC& operator=(const DC&) = delete;
  virtual ~DC();

  COLORREF SetTextColor(COLORREF color);
  COLORREF GetTextColor() const;
  int SetBkMode(int mode);
  COLORREF SetBkColor(COLORREF color);
  // The Select calls return what was selected before; null means the context's default.
  const Font* SelectFont(const Font* font);
  const Pen* SelectPen(const Pen* pen);
  const Brush* SelectBrush(const Brush* brush);
  const Font& CurrentFont() const;

  void FillRect(const RECT& rect, const Brush& brush);
  void FillSolidRect(const RECT& rect, COLORREF color);
  // Copies w x h pixels from (sx, sy) of the picture selected into `source` to (x, y), unscaled;
  // the part of the rectangle outside the source picture is left as it was.
  void BitBlt(int x, int y, int w, int h, const DC& source, int sx, int sy);
  // Draws the icon with its top-left corner at (x, y) at the system icon size (SM_CXICON by
  // SM_CYICON), blended over what is there. A null icon draws nothing.
  void DrawIcon(int x, int y, const Icon& icon);
  // Writes one line with its top-left corner at (x, y).
  void TextOut(int x, int y, std::wstring_view text);
  // Draws text into a rectangle: one line (DT_SINGLELINE, with DT_VCENTER), or lines broken at
  // line feeds and, with DT_WORDBREAK, wrapped by the rules of line_break.h; DT_LEFT / DT_CENTER /
  // DT_RIGHT; "&" underlines the next character and "&&" is one "&", unless DT_NOPREFIX.
  // Clipped to the rectangle. Returns the height of the drawn text.
  int DrawText(std::wstring_view text, const RECT& rect, UINT format);
  SIZE GetTextExtent(std::wstring_view text) const;
  void MoveTo(int x, int y);
  // Draws with the selected pen from the current position up to, not including, (x, y).
  void LineTo(int x, int y);
  // Outline with the selected pen over the columns left..right-1 and rows top..bottom-1,
  // filled with the selected brush.
  void Rectangle(int left, int top, int right, int bottom);
  // The dotted focus frame: inverts every other pixel along the rectangle's edge.
  void DrawFocusRect(const RECT& rect);
  int GetDeviceCaps(int index) const;
  COLORREF GetPixel(int x, int y) const;

  struct Impl;
  Impl* impl() const { return m_impl.get(); }

 protected:
  DC();
  std::unique_ptr<Impl> m_impl;
};

// An off-screen context; select a picture into it to paint into or copy from that picture.
class MemoryDC : public DC {
 public:
  MemoryDC();
  explicit MemoryDC(const DC& compatibleWith) : MemoryDC() { (void)compatibleWith; }
  ~MemoryDC() override;
  // Returns the previously selected picture (null for none). The context never owns it.
  Bitmap* SelectBitmap(Bitmap* bitmap);
};

// Rounds a * b / c half away from zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Calls `proc` with the name of each installed font family until it returns 0, and returns the
// value it returned last (1 when there is no family at all).
int EnumFontFamilies(const std::function<int(std::wstring_view face)>& proc);
bool IsFontFamilyInstalled(std::wstring_view face);
// For tests: replaces the list of installed families (nullopt: the real list again), and counts
// the enumerations run so far.
void SetFontFamiliesForTesting(std::optional<std::vector<std::wstring>> families);
int FontEnumerationCount();

// The screen's logical resolution (LOGPIXELSY), 96 when no screen is known.
int ScreenLogPixelsY();

}  // namespace platform::ui
