// The checked way to turn a (buffer, offset, count) triple into a span: a range
// that does not lie inside the buffer is refused before any byte is touched.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/core/KorviError.h"

namespace korvi {

// buffer[offset, offset + count), or InvalidArgumentError when that is not
// inside buffer (a negative offset or count included).
template <class T>
std::span<T> CheckedRange(std::span<T> buffer, int64_t offset, int64_t count) {
  if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) > buffer.size() ||
      static_cast<uint64_t>(count) > buffer.size() - static_cast<uint64_t>(offset)) {
    throw InvalidArgumentError("range of " + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
                               " lies outside a buffer of " + std::to_string(buffer.size()) + " bytes");
  }
  return buffer.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

}  // namespace korvi
