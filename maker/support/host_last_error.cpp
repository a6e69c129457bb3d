#include "maker/support/host_last_error.h"

#include <atomic>

namespace {

using GetFn = std::uint32_t (*)();
using SetFn = void (*)(std::uint32_t);

thread_local std::uint32_t t_own_last_error = 0;
std::atomic<GetFn> g_host_get{nullptr};
std::atomic<SetFn> g_host_set{nullptr};

}  // namespace

namespace maker {

void SetHostLastError(std::uint32_t error) {
  if (const SetFn set = g_host_set.load()) {
    set(error);
  } else {
    t_own_last_error = error;
  }
}

std::uint32_t GetHostLastError() {
  const GetFn get = g_host_get.load();
  return get != nullptr ? get() : t_own_last_error;
}

}  // namespace maker

// Called by the program's module loader right after it loaded this library.
MAKER_EXPORT void PlatformModule_BindLastError(GetFn get, SetFn set) {
  g_host_get.store(get);
  g_host_set.store(set);
}
