#include "downloader/InterfaceFont.h"

#include <cwchar>

namespace {

bool Contains(LPCWSTR text, LPCWSTR part) { return text && std::wcsstr(text, part) != nullptr; }

// One enumeration of the installed families: 1 present, 2 absent.
std::int32_t PresenceOf(LPCWSTR face) {
  int last = platform::ui::EnumFontFamilies(
      [face](std::wstring_view enumerated) { return FontFaceEnumProc(enumerated, face); });
  return last == 0 ? 1 : 2;
}

}  // namespace

int FontFaceEnumProc(std::wstring_view enumeratedFace, LPCWSTR wantedFace) {
  return wantedFace && enumeratedFace == std::wstring_view(wantedFace) ? 0 : 1;
}

BOOL FontPresenceCache::Test(std::atomic<std::int32_t>& answer, LPCWSTR face) {
  std::int32_t known = answer.load(std::memory_order_relaxed);
  if (known == 0) {
    // Two threads testing at once both enumerate and store the same answer.
    known = PresenceOf(face);
    answer.store(known, std::memory_order_relaxed);
  }
  return known == 1 ? TRUE : FALSE;
}

LPCWSTR FontPresenceCache::FirstMeiryoFace() {
  if (IsMeiryoInstalled()) return FACE_MEIRYO;
  if (IsJapaneseMeiryoInstalled()) return FACE_MEIRYO_JP;
  return FACE_MS_PGOTHIC;
}

LPCWSTR FontPresenceCache::SubstituteMeiryo(LPCWSTR face) {
  if (!Contains(face, L"Meiryo")) return face;
  bool bold = Contains(face, L"Bold");
  if (IsMeiryoInstalled()) return bold ? FACE_MEIRYO_BOLD : FACE_MEIRYO;
  if (IsJapaneseMeiryoInstalled()) return bold ? FACE_MEIRYO_JP_BOLD : FACE_MEIRYO_JP;
  return FACE_MS_PGOTHIC;
}

void FontPresenceCache::ResetForTesting() {
  m_meiryo = 0;
  m_meiryoJp = 0;
  m_meiryoUi = 0;
  m_msPGothicJp = 0;
}

FontPresenceCache& MainWindowFonts() {
  static FontPresenceCache cache;
  return cache;
}
FontPresenceCache& ButtonFonts() {
  static FontPresenceCache cache;
  return cache;
}
FontPresenceCache& BaseDialogFonts() {
  static FontPresenceCache cache;
  return cache;
}
FontPresenceCache& MessageBoxFonts() {
  static FontPresenceCache cache;
  return cache;
}
FontPresenceCache& ProxyDialogFonts() {
  static FontPresenceCache cache;
  return cache;
}

void ResetFontCachesForTesting() {
  MainWindowFonts().ResetForTesting();
  ButtonFonts().ResetForTesting();
  BaseDialogFonts().ResetForTesting();
  MessageBoxFonts().ResetForTesting();
  ProxyDialogFonts().ResetForTesting();
}

LPCWSTR GetUIFontFace() {
  // No part of the program sets an interface language, so the link face is MS PGothic.
  static std::atomic<LPCWSTR> face{nullptr};
  LPCWSTR known = face.load();
  if (!known) {
    face.store(FACE_MS_PGOTHIC);
    known = FACE_MS_PGOTHIC;
  }
  return known;
}

platform::ui::Font CreateInterfaceFont(int pixelSize, LPCWSTR face, const platform::ui::DC& dc,
                                       bool clearType, bool underline) {
  int points = platform::ui::MulDiv(pixelSize, 72, dc.GetDeviceCaps(LOGPIXELSY));
  platform::ui::Font font = platform::ui::Font::CreatePointFont(10 * points, face ? face : L"");
  if (!clearType) return font;
  platform::ui::LOGFONTW lf = font.GetLogFont();
  lf.lfQuality = CLEARTYPE_QUALITY;
  lf.lfUnderline = underline ? 1 : 0;
  return platform::ui::Font::CreateIndirect(lf);
}
