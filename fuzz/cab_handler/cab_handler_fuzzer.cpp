// The signed-cabinet handler over any file, and the digest-file check against it.
#include <openssl/obj_mac.h>

#include <cstdint>

#include "fuzz/signcheck_common/fuzz_file.h"
#include "platform/crypt/crypt.h"
#include "signcheck/cab_file.h"
#include "signcheck/digest.h"
#include "signcheck/sigfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No system roots: the built-in ones are enough, and reading a CA folder per input is slow.
  static const bool ready = (platform::crypt::SetSystemRootFolder("/nonexistent"), sigfile_init() == SIGFILE_OK);
  (void)ready;
  const wchar_t* path = fuzzfile::Write(data, size);
  cab_is_cab_file(path);
  std::uint8_t* digest = nullptr;
  if (cab_compute_digest(path, NID_sha256, &digest) == SIGFILE_OK) mem_free(digest);
  PKCS7* p7 = nullptr;
  if (cab_get_pkcs7(path, &p7) == SIGFILE_OK) PKCS7_free(p7);
  sigfile_check_hash_file(path, path);
  sigfile_verify(path);
  return 0;
}
