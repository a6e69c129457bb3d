// Known-answer vectors kept as data files (tests/cipher/data/*.vec):
//
//   # comment
//   [ALGORITHM]
//   Key = 000102...
//   In = ...
//   Out = ...
//   <blank line ends a case>
//
// Values are hexadecimal, except the field Text (ASCII) and Repeat (a decimal count).
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "hex.h"

namespace cipher_test {

struct VectorCase {
  std::string file;  // file name without folder
  int line = 0;      // line of the case's first field
  std::string algorithm;
  std::map<std::string, std::string> fields;

  bool Has(const std::string& field) const { return fields.count(field) != 0; }
  const std::string& Text(const std::string& field) const { return fields.at(field); }
  Bytes Hex(const std::string& field) const { return FromHex(fields.at(field)); }
  // A name usable as a test name: algorithm and line.
  std::string Name() const;
};

inline void PrintTo(const VectorCase& v, std::ostream* os) { *os << v.file << ":" << v.line; }

// Every case of every .vec file in `folder`, in file and line order.
std::vector<VectorCase> LoadVectorFolder(const std::string& folder);
std::vector<VectorCase> LoadVectorFile(const std::string& path);

}  // namespace cipher_test
