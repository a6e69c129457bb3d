// A string-keyed hash table with 17 buckets whose enumeration order is fixed: a name's bucket is
// its hash modulo 17 (h := h * 33 + unit over its UTF-16 code units, from 0, in 32 bits), a new
// entry goes to the front of its bucket, and enumeration visits buckets 0 to 16, each from the
// front. The INI text model rebuilds its text in this order.
//
// Seventeen chains grow long with large files, so lookups go through an index of their own
// beside the chains; the chains only keep the order. Chain nodes never move, so the index may
// point into them.
#pragma once

#include "platform/text/text.h"

#include <array>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

template <typename Value>
class StringMap17 {
 public:
  static constexpr std::uint32_t kBuckets = 17;

  StringMap17() = default;
  // The index points into the chains, so a copy would point into the original; a move takes
  // the chains' nodes along and keeps it right.
  StringMap17(const StringMap17&) = delete;
  StringMap17& operator=(const StringMap17&) = delete;
  StringMap17(StringMap17&&) noexcept = default;
  StringMap17& operator=(StringMap17&&) noexcept = default;

  static std::uint32_t Hash(std::wstring_view name) {
    std::uint32_t hash = 0;
    for (const char16_t unit : platform::ToUtf16(name)) hash = hash * 33u + unit;
    return hash;
  }

  Value* Find(std::wstring_view name) {
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : found->second;
  }
  const Value* Find(std::wstring_view name) const {
    return const_cast<StringMap17*>(this)->Find(name);
  }

  // The entry for the name, made (default value, at the front of its bucket) when missing.
  Value& Obtain(const std::wstring& name) {
    if (Value* found = Find(name)) return *found;
    auto& bucket = buckets_[Hash(name) % kBuckets];
    bucket.emplace_front(name, Value{});
    auto& [stored_name, value] = bucket.front();
    index_.emplace(stored_name, &value);
    return value;
  }

  // Calls visit(name, value) in enumeration order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const auto& bucket : buckets_) {
      for (const auto& [name, value] : bucket) visit(name, value);
    }
  }

  std::size_t Size() const { return index_.size(); }

 private:
  std::array<std::forward_list<std::pair<std::wstring, Value>>, kBuckets> buckets_;
  // Names (viewing the chains' own copies) to their values.
  std::unordered_map<std::wstring_view, Value*> index_;
};
