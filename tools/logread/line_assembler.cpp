#include "tools/logread/line_assembler.h"

#include <algorithm>

namespace logread {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void LineAssembler::Append(std::string_view text) {
  // A "\r" at the end of the text so far may meet its "\n" at the start of this one.
  std::size_t from = pending_.empty() ? 0 : pending_.size() - 1;
  std::copy_if(text.begin(), text.end(), std::back_inserter(pending_),
               [](char c) { return c != '\0'; });
  if (broken_ && !pending_.empty()) {
    if (pending_.front() == '\n') pending_.erase(0, 1);
    broken_ = false;
  }
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find(kLineEnd, from)) != std::string::npos;
       start = from = end + kLineEnd.size()) {
    sink_(std::string_view(pending_).substr(start, end - start));
  }
  pending_.erase(0, start);
  CutLongLine();
}

void LineAssembler::Break() {
  if (pending_.ends_with('\r')) pending_.pop_back();
  if (!pending_.empty()) sink_(pending_);
  pending_.clear();
  broken_ = true;
}

void LineAssembler::CutLongLine() {
  while (pending_.size() > kLongestLine) {
    // Cut before a character, never inside one.
    std::size_t cut = kLongestLine;
    while (cut > 0 && IsContinuation(pending_[cut])) --cut;
    if (cut == 0) cut = kLongestLine;
    sink_(std::string_view(pending_).substr(0, cut));
    pending_.erase(0, cut);
  }
}

}  // namespace logread
