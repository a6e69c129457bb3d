// OpenSSL 3 as the independent implementation the library is checked against. The legacy
// provider (SEED, Blowfish, two-key triple DES) is loaded beside the default one.
#pragma once

#include <string>

#include "hex.h"

namespace cipher_test {

// Runs the OpenSSL cipher `name` (for example "SEED-CBC", "DES-EDE3-CFB8") over `data`, without
// padding unless asked for PKCS #7. Throws when OpenSSL lacks the cipher or refuses the input.
Bytes OpenSslCrypt(const std::string& name, bool encrypt, const Bytes& key, const Bytes& iv,
                   const Bytes& data, bool pkcs7Padding = false);

// Segment feedback of NIST SP 800-38A, enciphering: CFB with an s-byte segment, or output
// feedback with an s-byte segment (FIPS 81), built on the single-block ECB cipher `ecbName` of
// OpenSSL. Used where OpenSSL offers no such mode itself (CFB-64 over a 128-bit cipher).
Bytes ReferenceFeedbackEncrypt(const std::string& ecbName, const Bytes& key, const Bytes& iv,
                               const Bytes& data, int segment, bool outputFeedback);

// The digest `name` ("SHA256") of data.
Bytes OpenSslDigest(const std::string& name, const Bytes& data);

// Random bytes from OpenSSL's generator.
Bytes RandomBytes(std::size_t count);

}  // namespace cipher_test
