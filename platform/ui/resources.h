// The resource module: the string table, pictures, icons and dialog templates that a program
// carries inside itself. The program registers its module once at start; windows and drawing
// code then load resources by id, as from the program's own instance.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "platform/types/win_types.h"

namespace platform::ui {

struct StringResource {
  UINT id;
  const wchar_t* text;
};

// An encoded file: a BMP picture or an ICO icon.
struct BinaryResource {
  UINT id;
  const unsigned char* data;
  std::size_t size;
};

// One control of a dialog template; the position and size are in dialog units.
struct DialogControlTemplate {
  const wchar_t* className;  // "msctls_progress32", "Button", "Edit" or "Static"
  const wchar_t* text;
  UINT id;
  DWORD style;
  short x, y, cx, cy;
};

struct DialogTemplate {
  UINT id;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;  // dialog units
  const wchar_t* fontFace;
  WORD fontPoints;
  std::span<const DialogControlTemplate> controls;
};

struct ResourceModule {
  WORD language;
  std::span<const StringResource> strings;
  std::span<const BinaryResource> bitmaps;
  std::span<const BinaryResource> icons;
  std::span<const DialogTemplate> dialogs;
};

// Registers the module that every load below reads (null: none). The module must outlive its use.
void SetResourceModule(const ResourceModule* module);
const ResourceModule* GetResourceModule();

// The string of the table; empty when the id is missing.
std::wstring LoadString(UINT id);
bool HasString(UINT id);
const BinaryResource* FindBitmapResource(UINT id);
const BinaryResource* FindIconResource(UINT id);
const DialogTemplate* FindDialogTemplate(UINT id);

}  // namespace platform::ui
