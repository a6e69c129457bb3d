// Joins the text of good records into lines: cuts at "\r\n", and ends a line where a bad record
// took its middle, so that no line joins text from both sides of it. A line holds at most
// kLongestLine bytes: a longer one (no writer makes one) comes out in pieces of that size, so
// that reading a file takes the same memory whatever it holds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace logread {

class LineAssembler {
 public:
  static constexpr std::size_t kLongestLine = 64 * 1024;
  using LineSink = std::function<void(std::string_view)>;

  explicit LineAssembler(LineSink sink) : sink_(std::move(sink)) {}

  // Text that follows what came before; zero bytes are dropped.
  void Append(std::string_view text);
  // What came so far cannot go on: it ends as a line of its own (when there is any). Half a line
  // end is no text: a "\r" it ends with, and a "\n" that the text after it starts with, are
  // dropped, as their other half is lost.
  void Break();

 private:
  void CutLongLine();

  LineSink sink_;
  std::string pending_;
  bool broken_ = false;  // no text since the last break
};

}  // namespace logread
