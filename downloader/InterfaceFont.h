// The faces of the skinned interface: Meiryo when installed, MS PGothic otherwise. Each drawing
// module keeps its own cache of font-presence answers, computed once per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/ui/gdi.h"
#include "platform/ui/ui_types.h"

inline constexpr LPCWSTR FACE_MEIRYO = L"Meiryo";
inline constexpr LPCWSTR FACE_MEIRYO_BOLD = L"Meiryo Bold";
inline constexpr LPCWSTR FACE_MEIRYO_JP = L"\u30E1\u30A4\u30EA\u30AA";  // メイリオ
inline constexpr LPCWSTR FACE_MEIRYO_JP_BOLD = L"\u30E1\u30A4\u30EA\u30AA \u30DC\u30FC\u30EB\u30C9";  // メイリオ ボールド
inline constexpr LPCWSTR FACE_MEIRYO_UI = L"Meiryo UI";
inline constexpr LPCWSTR FACE_MS_PGOTHIC = L"MS PGothic";
inline constexpr LPCWSTR FACE_MS_PGOTHIC_JP = L"MS P\u30B4\u30B7\u30C3\u30AF";  // MS Pゴシック

// The enumeration callback of every presence test: 0 (stop) when the enumerated family is the
// wanted face, compared exactly and case-sensitively, else 1 (go on).
int FontFaceEnumProc(std::wstring_view enumeratedFace, LPCWSTR wantedFace);

// One module's presence answers: 0 not tested yet, 1 present, 2 absent. Each answer is written
// once, by the first test, and never reset.
class FontPresenceCache {
 public:
  BOOL IsMeiryoInstalled() { return Test(m_meiryo, FACE_MEIRYO); }
  BOOL IsJapaneseMeiryoInstalled() { return Test(m_meiryoJp, FACE_MEIRYO_JP); }
  BOOL IsMeiryoUIInstalled() { return Test(m_meiryoUi, FACE_MEIRYO_UI); }
  BOOL IsJapaneseMSPGothicInstalled() { return Test(m_msPGothicJp, FACE_MS_PGOTHIC_JP); }

  // "Meiryo", else "メイリオ", else "MS PGothic": the first one installed.
  LPCWSTR FirstMeiryoFace();
  // The Meiryo substitution: a face holding "Meiryo" becomes the installed Meiryo face (its bold
  // name when it also holds "Bold"), or "MS PGothic"; any other face is used unchanged.
  LPCWSTR SubstituteMeiryo(LPCWSTR face);

  void ResetForTesting();

 private:
  static BOOL Test(std::atomic<std::int32_t>& answer, LPCWSTR face);

  std::atomic<std::int32_t> m_meiryo{0};
  std::atomic<std::int32_t> m_meiryoJp{0};
  std::atomic<std::int32_t> m_meiryoUi{0};
  std::atomic<std::int32_t> m_msPGothicJp{0};
};

// The answer sets of the five drawing modules.
FontPresenceCache& MainWindowFonts();
FontPresenceCache& ButtonFonts();
FontPresenceCache& BaseDialogFonts();
FontPresenceCache& MessageBoxFonts();
FontPresenceCache& ProxyDialogFonts();
void ResetFontCachesForTesting();

// The face of the end-of-support notice link; fixed by its first call.
LPCWSTR GetUIFontFace();

// The interface font recipe: `pixelSize` turned into points at the context's resolution, then a
// point font at the screen's resolution; with `clearType` re-created from its description with
// CLEARTYPE_QUALITY and the given underline.
platform::ui::Font CreateInterfaceFont(int pixelSize, LPCWSTR face, const platform::ui::DC& dc,
                                       bool clearType, bool underline);
