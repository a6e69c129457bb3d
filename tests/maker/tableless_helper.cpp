// A helper library whose "GetFunctions" gives no usable launcher: a null table, or (with
// HELPER_TABLE=empty in the environment) a table whose entries are all null.
#include <array>
#include <cstdlib>
#include <cstring>

#include "maker/quvesk/quvesk.h"

extern "C" __attribute__((visibility("default"))) const QuveskEntry* GetFunctions() {
  static const std::array<QuveskEntry, kQuveskTableSize> empty{};
  const char* kind = std::getenv("HELPER_TABLE");
  return kind != nullptr && std::strcmp(kind, "empty") == 0 ? empty.data() : nullptr;
}
