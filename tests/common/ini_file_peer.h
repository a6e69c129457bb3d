// The configuration file's form made independently of the code under test: OpenSSL for SHA-256
// and SEED-ECB with PKCS #7 padding (legacy provider), the key from the build setting.
#pragma once

#include "Common/CryptoIniMgrSeed.h"
#include "platform/text/text.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/sha.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ini_peer {

using Bytes = std::vector<BYTE>;

// OpenSSL as the independent implementation of the file form: SHA-256 and SEED-ECB with
// PKCS #7 padding (legacy provider).
class OpenSsl {
 public:
  OpenSsl() : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")), default_(OSSL_PROVIDER_load(nullptr, "default")) {
    if (!legacy_ || !default_) throw std::runtime_error("OpenSSL legacy provider missing");
  }
  ~OpenSsl() {
    OSSL_PROVIDER_unload(legacy_);
    OSSL_PROVIDER_unload(default_);
  }
  static Bytes Sha256(const Bytes& data) {
    Bytes digest(32);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
  }
  // SEED-ECB; without padding the input must be whole blocks and is taken as it is.
  static Bytes Seed(const Bytes& input, const Bytes& key, bool encrypt, bool padding = true) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SEED-ECB", nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Bytes out(input.size() + 32);
    int n = 0, tail = 0;
    const bool ok = EVP_CipherInit_ex2(context, cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) &&
                    EVP_CIPHER_CTX_set_padding(context, padding ? 1 : 0) &&
                    EVP_CipherUpdate(context, out.data(), &n, input.data(), static_cast<int>(input.size())) &&
                    EVP_CipherFinal_ex(context, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    if (!ok) throw std::runtime_error("SEED failed");
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
  }

 private:
  OSSL_PROVIDER* legacy_;
  OSSL_PROVIDER* default_;
};

inline Bytes SeedKey() {
  const std::string text = platform::ToUtf8(BuildIniKey());
  Bytes key(text.begin(), text.end());
  key.resize(16, 0);
  return key;
}

inline Bytes U32(std::uint32_t v) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
          static_cast<BYTE>(v >> 24)};
}

// A file in the given form, assembled by hand around the given cipher text and digest.
inline Bytes FileOf(std::uint32_t form, const Bytes& digest, const Bytes& cipher) {
  Bytes file = U32(form);
  for (const Bytes& part : {U32(static_cast<std::uint32_t>(digest.size())),
                            U32(static_cast<std::uint32_t>(cipher.size())), digest, cipher}) {
    file.insert(file.end(), part.begin(), part.end());
  }
  return file;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string ToString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A valid file made by OpenSSL from a plain text.
inline Bytes PeerFile(const std::string& plain) {
  const Bytes cipher = OpenSsl::Seed(ToBytes(plain), SeedKey(), true);
  return FileOf(INI_FORM_SHA256, OpenSsl::Sha256(cipher), cipher);
}

// A file whose digest is right but whose cipher text, made under this build's key, ends in
// bytes that are no PKCS #7 padding: the text is taken as whole blocks, unpadded.
inline Bytes BadlyPaddedFile(const std::string& whole_blocks) {
  const Bytes cipher = OpenSsl::Seed(ToBytes(whole_blocks), SeedKey(), true, false);
  return FileOf(INI_FORM_SHA256, OpenSsl::Sha256(cipher), cipher);
}

// A well-formed file made under another key than this build's.
inline Bytes OtherKeyFile(const std::string& plain) {
  const Bytes cipher = OpenSsl::Seed(ToBytes(plain), ToBytes("Another key 1234"), true);
  return FileOf(INI_FORM_SHA256, OpenSsl::Sha256(cipher), cipher);
}

}  // namespace ini_peer
