#include "openssl_peer.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace cipher_test {

namespace {

// The legacy and default providers, loaded on first use and unloaded at exit.
class Providers {
 public:
  Providers()
      : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")),
        default_(OSSL_PROVIDER_load(nullptr, "default")) {
    if (!legacy_ || !default_) {
      throw std::runtime_error("OpenSSL providers legacy and default are not available");
    }
  }
  ~Providers() {
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    if (default_) OSSL_PROVIDER_unload(default_);
  }
  Providers(const Providers&) = delete;
  Providers& operator=(const Providers&) = delete;

 private:
  OSSL_PROVIDER* legacy_;
  OSSL_PROVIDER* default_;
};

void LoadProvidersOnce() { static const Providers providers; }

struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

}  // namespace

Bytes OpenSslCrypt(const std::string& name, bool encrypt, const Bytes& key, const Bytes& iv,
                   const Bytes& data, bool pkcs7Padding) {
  LoadProvidersOnce();
  std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
  if (!cipher) throw std::runtime_error("OpenSSL has no cipher " + name);
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  const int enc = encrypt ? 1 : 0;
  bool ok = EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, enc, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), pkcs7Padding ? 1 : 0) == 1 &&
            EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                               enc, nullptr) == 1;
  Bytes out(data.size() + 32);
  int n = 0, tail = 0;
  ok = ok &&
       EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) ==
           1 &&
       EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) == 1;
  if (!ok) throw std::runtime_error("OpenSSL " + name + " failed");
  out.resize(static_cast<std::size_t>(n + tail));
  return out;
}

Bytes ReferenceFeedbackEncrypt(const std::string& ecbName, const Bytes& key, const Bytes& iv,
                               const Bytes& data, int segment, bool outputFeedback) {
  const auto s = static_cast<std::size_t>(segment);
  Bytes reg = iv;
  Bytes out;
  for (std::size_t pos = 0; pos + s <= data.size(); pos += s) {
    const Bytes stream = OpenSslCrypt(ecbName, true, key, {}, reg);
    Bytes produced(s);
    for (std::size_t i = 0; i < s; ++i) produced[i] = data[pos + i] ^ stream[i];
    out.insert(out.end(), produced.begin(), produced.end());
    const Bytes& feed = outputFeedback ? Bytes(stream.begin(), stream.begin() + s) : produced;
    reg.erase(reg.begin(), reg.begin() + s);
    reg.insert(reg.end(), feed.begin(), feed.begin() + s);
  }
  return out;
}

Bytes OpenSslDigest(const std::string& name, const Bytes& data) {
  LoadProvidersOnce();
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name.c_str(), nullptr),
                                                     EVP_MD_free);
  if (!md || EVP_Digest(data.data(), data.size(), out.data(), &n, md.get(), nullptr) != 1) {
    throw std::runtime_error("OpenSSL digest " + name + " failed");
  }
  out.resize(n);
  return out;
}

Bytes RandomBytes(std::size_t count) {
  Bytes out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("RAND_bytes failed");
  }
  return out;
}

}  // namespace cipher_test
