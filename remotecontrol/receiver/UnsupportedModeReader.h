// The reader of stream mode 2, a mode the host announces but this viewer
// cannot show: its first message ends the receive run.
#pragma once

#include <cstdint>

#include "remotecontrol/readers/HostStreamReader.h"

namespace korvi {

namespace stream_mode {
constexpr int32_t kUnsupported = 2;
}  // namespace stream_mode

class UnsupportedModeReader final : public IHostStreamReader {
 public:
  // Always throws UnsupportedStreamModeError.
  int32_t ReadMessage() override;
};

}  // namespace korvi
