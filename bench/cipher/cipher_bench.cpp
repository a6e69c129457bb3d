// Throughput of the library's ciphers and digests against OpenSSL 3 (the legacy provider for
// SEED, Blowfish and triple DES) and rhash (HAS-160), over the same 16 MiB buffer in one run.
// Prints: cipher <name> ours_MBps=<n> peer_MBps=<n> ratio=<ours/peer> peer=<what ran>
//
// OPENSSL_ia32cap must be set before the process starts (OpenSSL reads it when it loads); run
// through bench/cipher/run, which masks AES-NI and the SHA extensions.

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "cipher/des.h"
#include "cipher/has160.h"
#include "cipher/seed.h"
#include "cipher/sha256.h"
#include "tests/support/process/process.h"
#include "tests/support/scratch/scratch.h"

namespace {

constexpr std::size_t kBufferSize = 16u << 20;
constexpr int kRepeats = 5;

using Bytes = std::vector<std::uint8_t>;

// The best of kRepeats runs, in MB (10^6 bytes) per second.
double MegabytesPerSecond(const std::function<void()>& run) {
  run();  // warm caches and tables
  double best = 0;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    best = std::max(best, kBufferSize / seconds.count() / 1e6);
  }
  return best;
}

void Report(const std::string& name, double ours, double peer, const std::string& peerName) {
  std::printf("cipher %s ours_MBps=%.0f peer_MBps=%.0f ratio=%.2f peer=%s\n", name.c_str(), ours,
              peer, peer > 0 ? ours / peer : 0.0, peerName.c_str());
  std::fflush(stdout);
}

struct CipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// OpenSSL enciphering the whole buffer in one update, without padding.
std::function<void()> OpenSslCipher(const std::string& name, const Bytes& key, const Bytes& in,
                                    Bytes& out) {
  std::shared_ptr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr),
                                     CipherFree{});
  std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), CipherCtxFree{});
  if (!cipher || EVP_EncryptInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1 ||
      EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), nullptr, nullptr) != 1) {
    std::fprintf(stderr, "OpenSSL cannot run %s\n", name.c_str());
    std::exit(1);
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  return [cipher, ctx, &in, &out] {
    int n = 0;
    EVP_EncryptUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size()));
  };
}

double OpenSslDigest(const std::string& name, const Bytes& in) {
  std::shared_ptr<EVP_MD> md(EVP_MD_fetch(nullptr, name.c_str(), nullptr), EVP_MD_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  return MegabytesPerSecond(
      [&] { EVP_Digest(in.data(), in.size(), digest, &n, md.get(), nullptr); });
}

// rhash over a 16 MiB file in a scratch folder under $TMPDIR (its start-up and reading included).
double RhashHas160(const Bytes& in) {
  const testing_support::ScratchFolder folder;
  const auto file = folder / "data";
  testing_support::WriteFile(file, in);
  const std::vector<std::string> argv = {"rhash", "--has160", file.string()};
  bool ok = true;
  const double speed =
      MegabytesPerSecond([&] { ok = ok && testing_support::RunProgram(argv).exitCode == 0; });
  return ok ? speed : 0;
}

void RunCiphers(const Bytes& in, Bytes& out) {
  Bytes key(32);
  RAND_bytes(key.data(), static_cast<int>(key.size()));
  const std::string legacy = "openssl-legacy";

  SeedRoundKeys seed;
  SeedKeySchedule(key.data(), &seed);
  Report("SEED-ECB",
         MegabytesPerSecond([&] { SeedEcbEncrypt(out.data(), in.data(), in.size(), &seed); }),
         MegabytesPerSecond(OpenSslCipher("SEED-ECB", Bytes(key.begin(), key.begin() + 16), in, out)),
         legacy);

  BlowfishKey blowfish;
  BlowfishSetKey(key.data(), 16, &blowfish);
  Report("Blowfish-ECB",
         MegabytesPerSecond([&] { BlowfishEcbEncrypt(out.data(), in.data(), in.size(), &blowfish); }),
         MegabytesPerSecond(OpenSslCipher("BF-ECB", Bytes(key.begin(), key.begin() + 16), in, out)),
         legacy);

  Tdes2Schedule tdes2;
  Tdes2KeySchedule(key.data(), &tdes2);
  Report("TDES2-ECB",
         MegabytesPerSecond([&] { Tdes2EcbEncrypt(out.data(), in.data(), in.size(), &tdes2); }),
         MegabytesPerSecond(
             OpenSslCipher("DES-EDE-ECB", Bytes(key.begin(), key.begin() + 16), in, out)),
         legacy);

  Tdes3Schedule tdes3;
  Tdes3KeySchedule(key.data(), &tdes3);
  Report("TDES3-ECB",
         MegabytesPerSecond([&] { Tdes3EcbEncrypt(out.data(), in.data(), in.size(), &tdes3); }),
         MegabytesPerSecond(
             OpenSslCipher("DES-EDE3-ECB", Bytes(key.begin(), key.begin() + 24), in, out)),
         legacy);

  const std::string noAesNi = "openssl-without-aesni(OPENSSL_ia32cap=" +
                              std::string(getenv("OPENSSL_ia32cap")) + ")";
  for (int bits : {128, 192, 256}) {
    AesContext aes{};
    AesSetKey(&aes, key.data(), bits / 8, AES_DIRECTION_ENCRYPT);
    const std::string name = "AES-" + std::to_string(bits) + "-ECB";
    Report(name,
           MegabytesPerSecond([&] { AesEcbEncrypt(&aes, out.data(), in.data(), in.size()); }),
           MegabytesPerSecond(OpenSslCipher(name, Bytes(key.begin(), key.begin() + bits / 8), in, out)),
           noAesNi);
  }
}

void RunDigests(const Bytes& in) {
  std::uint8_t digest[32];
  Report("SHA-256",
         MegabytesPerSecond(
             [&] { Sha256(in.data(), static_cast<std::uint32_t>(in.size()), digest); }),
         OpenSslDigest("SHA256", in),
         "openssl-without-shani(OPENSSL_ia32cap=" + std::string(getenv("OPENSSL_ia32cap")) + ")");

  const double ours = MegabytesPerSecond([&] {
    Has160Context context;
    Has160Init(&context);
    Has160Update(&context, in.data(), static_cast<std::uint32_t>(in.size()));
    Has160Final(&context, digest);
  });
  const double peer = RhashHas160(in);
  Report("HAS-160", ours, peer, peer > 0 ? "rhash-command(includes-start-up-and-file-read)" : "none");
}

}  // namespace

int main(int, char** argv) {
  // OpenSSL reads its capability mask when it loads: set it and start again if it is missing.
  if (!getenv("OPENSSL_ia32cap")) {
    setenv("OPENSSL_ia32cap", "~0x200000000000000:~0x20000000", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  if (!legacy || !deflt) {
    std::fprintf(stderr, "OpenSSL providers legacy and default are needed\n");
    return 1;
  }
  Bytes in(kBufferSize), out(kBufferSize + 64);
  RAND_bytes(in.data(), static_cast<int>(in.size()));
  RunCiphers(in, out);
  RunDigests(in);
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(deflt);
  return 0;
}
