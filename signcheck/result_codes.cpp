#include "signcheck/result_codes.h"

const char* sigfile_result_name(sigfile_result code) {
  switch (code) {
    case SIGFILE_OK: return "ok";
    case SIGFILE_E_ARGUMENT: return "bad-argument";
    case SIGFILE_E_NO_MEMORY: return "out-of-memory";
    case SIGFILE_E_NO_FILE: return "no-file";
    case SIGFILE_E_OPEN: return "cannot-open";
    case SIGFILE_E_READ: return "read-failed";
    case SIGFILE_E_NOT_READY: return "not-ready";
    case SIGFILE_E_NO_CHECKSUM: return "no-checksum";
    case SIGFILE_E_FILE_TYPE: return "unsupported-file";
    case SIGFILE_E_TRUNCATED: return "truncated";
    case SIGFILE_E_CHECKSUM: return "pe-checksum-mismatch";
    case SIGFILE_E_NO_SIGNATURE: return "no-usable-signature";
    case SIGFILE_E_SPC_CONTENT: return "bad-signed-content";
    case SIGFILE_E_NOT_SIGNED: return "not-signed";
    case SIGFILE_E_SIGNER_NAME: return "wrong-signer";
    case SIGFILE_E_VERIFY: return "signature-invalid";
    case SIGFILE_E_TIME: return "bad-time";
    case SIGFILE_E_UNTRUSTED: return "untrusted-chain";
    case SIGFILE_E_NO_TIMESTAMP: return "no-timestamp";
    case SIGFILE_E_CERT_TIME: return "certificate-not-valid-at-signing-time";
    case SIGFILE_E_ROOTS: return "builtin-roots-unreadable";
    case SIGFILE_E_CRL: return "revocation-list-unusable";
    case SIGFILE_E_REVOKED: return "revoked";
    case SIGFILE_E_SUBJECT: return "signer-subject-unreadable";
    case SIGFILE_E_EXTRACT: return "digest-file-unreadable";
    case SIGFILE_E_DIGEST_LINE: return "digest-line-malformed";
    case SIGFILE_E_DIGEST_ALG: return "unsupported-digest";
    case SIGFILE_E_DIGEST: return "digest-failed";
    case SIGFILE_E_MISMATCH: return "digest-mismatch";
    case SIGFILE_E_WINTRUST: return "wintrust-unavailable";
    case SIGFILE_E_CRYPT32: return "crypt32-unavailable";
    case SIGFILE_E_BUFFER: return "buffer-too-small";
    default: return "unknown";
  }
}
