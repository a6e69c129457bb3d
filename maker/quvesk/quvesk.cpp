// The helper library's function table. Only entry 26, the launcher, is filled.
#include "maker/quvesk/quvesk.h"

#include <array>
#include <string>
#include <vector>

#include "maker/quvesk/launch.h"
#include "maker/support/host_last_error.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace {

constexpr std::uint32_t kInvalidParameter = 87;

std::uint32_t Launch(const wchar_t* program, const wchar_t* arguments, int reserved) {
  if (program == nullptr || *program == L'\0' || reserved != 0) return kInvalidParameter;
  const std::string path = platform::ToUtf8(program);
  std::vector<std::string> argv{path};
  if (arguments != nullptr) {
    for (const std::wstring& arg : platform::SplitCommandLine(arguments)) {
      argv.push_back(platform::ToUtf8(arg));
    }
  }
  return quvesk::ErrorNumberFor(quvesk::StartDetached(path, argv));
}

std::array<QuveskEntry, kQuveskTableSize> MakeTable() {
  std::array<QuveskEntry, kQuveskTableSize> table{};
  table[kQuveskLaunchIndex] = reinterpret_cast<QuveskEntry>(&Launch);
  return table;
}

}  // namespace

MAKER_EXPORT const QuveskEntry* GetFunctions() {
  static const std::array<QuveskEntry, kQuveskTableSize> table = MakeTable();
  return table.data();
}
