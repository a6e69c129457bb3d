#include "downloader/ProxyPrompt.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<ProxyPrompt*> g_prompt{nullptr};
}  // namespace

std::int64_t ProxyPrompt::CurrentTime() const { return static_cast<std::int64_t>(std::time(nullptr)); }

void SetProxyPrompt(ProxyPrompt* prompt) { g_prompt.store(prompt); }

ProxyPrompt* GetProxyPrompt() { return g_prompt.load(); }
