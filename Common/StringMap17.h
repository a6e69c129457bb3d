// A string-keyed hash table with 17 buckets whose enumeration order is fixed: a name's bucket is
// its hash modulo 17 (h := h * 33 + unit over its UTF-16 code units, from 0, in 32 bits), a new
// entry goes to the front of its bucket, and enumeration visits buckets 0 to 16, each from the
// front. The INI text model rebuilds its text in this order.
#pragma once

#include "platform/text/text.h"

#include <array>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>
#include <utility>

template <typename Value>
class StringMap17 {
 public:
  static constexpr std::uint32_t kBuckets = 17;

  static std::uint32_t Hash(std::wstring_view name) {
    std::uint32_t hash = 0;
    for (const char16_t unit : platform::ToUtf16(name)) hash = hash * 33u + unit;
    return hash;
  }

  Value* Find(std::wstring_view name) {
    for (auto& entry : buckets_[Hash(name) % kBuckets]) {
      if (entry.first == name) return &entry.second;
    }
    return nullptr;
  }
  const Value* Find(std::wstring_view name) const {
    return const_cast<StringMap17*>(this)->Find(name);
  }

  // The entry for the name, made (default value, at the front of its bucket) when missing.
  Value& Obtain(const std::wstring& name) {
    if (Value* found = Find(name)) return *found;
    auto& bucket = buckets_[Hash(name) % kBuckets];
    bucket.emplace_front(name, Value{});
    ++size_;
    return bucket.front().second;
  }

  // Calls visit(name, value) in enumeration order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (const auto& bucket : buckets_) {
      for (const auto& [name, value] : bucket) visit(name, value);
    }
  }

  std::size_t Size() const { return size_; }

 private:
  std::array<std::forward_list<std::pair<std::wstring, Value>>, kBuckets> buckets_;
  std::size_t size_ = 0;
};
