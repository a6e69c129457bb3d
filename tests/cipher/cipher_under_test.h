// Each block cipher of the library behind one interface, with the names OpenSSL knows it by, so
// that tables of cases can run every cipher through every mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hex.h"

namespace cipher_test {

enum class Mode { kEcbEncrypt, kEcbDecrypt, kCbcDecrypt, kCfbDecrypt, kOfb };

struct CipherUnderTest {
  std::string name;          // for test names
  std::int32_t algorithmId;  // the dispatcher's id
  std::size_t keySize;
  std::size_t blockSize;
  std::string openssl;  // OpenSSL's name without the mode: "SEED", "AES-128", "DES-EDE3", "BF"
  // Sets the key up and runs one of the library's mode functions; iv is updated in place.
  std::function<void(const Bytes& key, Mode mode, std::uint8_t* out, const std::uint8_t* in,
                     std::size_t length, std::uint8_t* iv, int segment)>
      run;

  // The mode functions with the key and IV given as values; returns the output and leaves the
  // chaining value in `iv`.
  Bytes Run(const Bytes& key, Mode mode, const Bytes& in, Bytes& iv, int segment = 0) const;
};

inline void PrintTo(const CipherUnderTest& c, std::ostream* os) { *os << c.name; }

// Every cipher of the library.
const std::vector<CipherUnderTest>& AllCiphers();
const CipherUnderTest& CipherNamed(const std::string& name);

}  // namespace cipher_test
