// What a front-end test sends, as the host reads it: an input controller
// attached to the compressing stream the session would give it, and the test
// host's input log reading what came out.
#pragma once

#include <memory>
#include <vector>

#include "remotecontrol/input/InputController.h"
#include "remotecontrol/input/InputDeflateStream.h"
#include "testsupport/CaptureStream.h"
#include "testsupport/HostInputLog.h"

namespace korvi {

class StrokeCapture {
 public:
  StrokeCapture() { controller.AttachStream(std::make_shared<InputDeflateStream>(wire_)); }

  // Every message that reached the host since the last call.
  std::vector<ReceivedInput> TakeMessages() {
    const auto bytes = wire_->Written();
    log_.Feed(std::span(bytes).subspan(fed_));
    fed_ = bytes.size();
    auto all = log_.Messages();
    std::vector<ReceivedInput> fresh(all.begin() + static_cast<std::ptrdiff_t>(taken_), all.end());
    taken_ = all.size();
    return fresh;
  }

  static ReceivedInput Down(uint8_t virtualKey, uint16_t scanCode) { return HostInputLog::Key(virtualKey, false, scanCode); }
  static ReceivedInput Up(uint8_t virtualKey, uint16_t scanCode) { return HostInputLog::Key(virtualKey, true, scanCode); }

  InputController controller;

 private:
  std::shared_ptr<CaptureStream> wire_ = std::make_shared<CaptureStream>();
  HostInputLog log_;
  std::size_t fed_ = 0;
  std::size_t taken_ = 0;
};

}  // namespace korvi
