#include "tests/support/http/trusted_ca.h"

#include <curl/curl.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include "tests/support/scratch/mount_namespace.h"

namespace testhttp {
namespace {

// The CA bundle that libcurl reads when a transfer names none.
std::filesystem::path DefaultBundle() {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return {};
  char* path = nullptr;
  std::filesystem::path bundle;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr)
    bundle = path;
  curl_easy_cleanup(easy);
  return bundle;
}

}  // namespace

TrustedCa::TrustedCa(const std::string& caPem) : bundle_(DefaultBundle()) {
  if (bundle_.empty() || !std::filesystem::is_regular_file(bundle_)) {
    why_ = "libcurl names no CA bundle file";
    return;
  }
  const std::filesystem::path copy = folder_ / "ca-certificates.crt";
  testing_support::WriteFile(copy, testing_support::ReadFile(bundle_) + "\n" + caPem);
  if (!testing_support::EnterPrivateMountNamespace() ||
      ::mount(copy.c_str(), bundle_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    why_ = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TrustedCa::~TrustedCa() {
  if (mounted_) ::umount2(bundle_.c_str(), MNT_DETACH);
}

}  // namespace testhttp
