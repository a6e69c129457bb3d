// A CA that the system trusts for one test, the way a user adds one: a bundle holding the system's
// certificates and the CA's is bind-mounted over the system's bundle (the file libcurl reads), in
// a mount namespace of the calling thread's own. Threads and programs that the thread starts
// afterwards see it too; nothing else does. Mounting needs root's rights: InPlace() says whether
// the CA is trusted.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/scratch/scratch.h"

namespace testhttp {

class TrustedCa {
 public:
  explicit TrustedCa(const std::string& caPem);
  ~TrustedCa();
  TrustedCa(const TrustedCa&) = delete;
  TrustedCa& operator=(const TrustedCa&) = delete;

  bool InPlace() const { return mounted_; }
  // Why the CA is not trusted, for a skipped test's message.
  const std::string& Why() const { return why_; }

 private:
  testing_support::ScratchFolder folder_;
  std::filesystem::path bundle_;  // the system's bundle, as libcurl names it
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testhttp
