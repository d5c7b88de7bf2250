// An item filed under an int32 key. Entries are equal when their keys are,
// whatever their items, so a set or map of entries holds one per key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "client/events/Reference.h"

namespace korvi {

struct IntKeyedEntry {
  IntKeyedEntry(int32_t key, Reference item) : Item(std::move(item)), Key(key) {}

  // Equality with any object: false for an empty one or one of another type.
  bool Equals(const Reference& other) const {
    const auto* entry = std::any_cast<IntKeyedEntry>(&other);
    return entry != nullptr && entry->Key == Key;
  }
  // The key itself.
  int32_t HashCode() const { return Key; }

  friend bool operator==(const IntKeyedEntry& a, const IntKeyedEntry& b) { return a.Key == b.Key; }

  Reference Item;
  int32_t Key = 0;
};

}  // namespace korvi

template <>
struct std::hash<korvi::IntKeyedEntry> {
  std::size_t operator()(const korvi::IntKeyedEntry& entry) const noexcept {
    return std::hash<int32_t>{}(entry.HashCode());
  }
};
