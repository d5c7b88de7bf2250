// What the creator of a connection passes to its core: an optional 16-byte
// session value. The core copies the record whole and sends the value in its
// session block; without one it sends all zero.
#pragma once

#include <optional>

#include "foundation/text/Guid.h"

namespace korvi {

class ConnectionOptions {
 public:
  ConnectionOptions() = default;
  explicit ConnectionOptions(const Guid& sessionValue) : session_value_(sessionValue) {}

  bool HasSessionValue() const { return session_value_.has_value(); }
  // The session value, or nothing when the record carries none.
  const std::optional<Guid>& SessionValue() const { return session_value_; }

  friend bool operator==(const ConnectionOptions&, const ConnectionOptions&) = default;

 private:
  std::optional<Guid> session_value_;
};

}  // namespace korvi
