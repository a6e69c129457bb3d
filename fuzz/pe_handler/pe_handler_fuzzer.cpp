// The PE handler over any file: recognition, checksum, certificate table, signature and digest,
// and the signature's own facts when one decodes.
#include <openssl/obj_mac.h>

#include <cstdint>

#include "fuzz/signcheck_common/fuzz_file.h"
#include "platform/crypt/crypt.h"
#include "signcheck/digest.h"
#include "signcheck/pe_file.h"
#include "signcheck/sigfile.h"
#include "signcheck/signature.h"
#include "signcheck/spc_content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No system roots: the built-in ones are enough, and reading a CA folder per input is slow.
  static const bool ready = (platform::crypt::SetSystemRootFolder("/nonexistent"), sigfile_init() == SIGFILE_OK);
  (void)ready;
  const wchar_t* path = fuzzfile::Write(data, size);
  pe_is_pe_file(path);
  pe_verify_checksum(path);
  std::uint8_t* digest = nullptr;
  if (pe_compute_digest(path, NID_sha256, &digest) == SIGFILE_OK) mem_free(digest);
  PKCS7* p7 = nullptr;
  if (pe_get_pkcs7(path, &p7) == SIGFILE_OK) {
    int id = 0, length = 0;
    std::uint8_t* signed_digest = nullptr;
    if (spc_get_message_digest(p7, &id, &signed_digest, &length) == SIGFILE_OK) mem_free(signed_digest);
    pkcs7_check_signer_name(p7, kMakerSignerName);
    STACK_OF(PKCS7)* nested = nullptr;
    if (pkcs7_get_nested_signatures(p7, &nested) == SIGFILE_OK) sk_PKCS7_pop_free(nested, PKCS7_free);
    PKCS7_free(p7);
  }
  sigfile_verify(path);
  return 0;
}
