// Told how far the reader of a progress stream has got.
#pragma once

#include <cstdint>

namespace korvi {

class IStreamProgress {
 public:
  virtual ~IStreamProgress() = default;
  // Bytes read from the stream so far; called on the reading thread.
  virtual void ReportPosition(int64_t position) = 0;
};

}  // namespace korvi
