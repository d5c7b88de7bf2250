// What the host receiver asks of the reader of its current stream mode: read
// one message, drive the screen, and answer the stream mode to go on in.
#pragma once

#include <cstdint>

namespace korvi {

namespace stream_mode {
constexpr int32_t kText = 0;
constexpr int32_t kGraphics = 1;
}  // namespace stream_mode

class IHostStreamReader {
 public:
  virtual ~IHostStreamReader() = default;
  virtual int32_t ReadMessage() = 0;
};

}  // namespace korvi
