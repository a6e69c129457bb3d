#include "platform/ui/resources.h"

#include <atomic>

namespace platform::ui {
namespace {

std::atomic<const ResourceModule*> g_module{nullptr};

template <class Entry>
const Entry* FindById(std::span<const Entry> entries, UINT id) {
  for (const Entry& e : entries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

}  // namespace

void SetResourceModule(const ResourceModule* module) { g_module.store(module); }
const ResourceModule* GetResourceModule() { return g_module.load(); }

bool HasString(UINT id) {
  const ResourceModule* m = GetResourceModule();
  return m && FindById(m->strings, id);
}

std::wstring LoadString(UINT id) {
  const ResourceModule* m = GetResourceModule();
  const StringResource* s = m ? FindById(m->strings, id) : nullptr;
  return s ? std::wstring(s->text) : std::wstring();
}

const BinaryResource* FindBitmapResource(UINT id) {
  const ResourceModule* m = GetResourceModule();
  return m ? FindById(m->bitmaps, id) : nullptr;
}

const BinaryResource* FindIconResource(UINT id) {
  const ResourceModule* m = GetResourceModule();
  return m ? FindById(m->icons, id) : nullptr;
}

const DialogTemplate* FindDialogTemplate(UINT id) {
  const ResourceModule* m = GetResourceModule();
  return m ? FindById(m->dialogs, id) : nullptr;
}

}  // namespace platform::ui
