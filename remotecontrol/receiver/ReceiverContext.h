// What one receive run works on: the host stream, the screen it drives and
// the stream mode it is in (0, text, at the start of every run).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "remotecontrol/compression/ProgressStream.h"
#include "remotecontrol/screen/IRemoteScreen.h"

namespace korvi {

class ReceiverContext {
 public:
  ReceiverContext(std::shared_ptr<ProgressStream> source, std::shared_ptr<IRemoteScreen> sink)
      : source_(std::move(source)), sink_(std::move(sink)) {}

  const std::shared_ptr<ProgressStream>& Source() const { return source_; }
  const std::shared_ptr<IRemoteScreen>& Sink() const { return sink_; }
  void SetSink(std::shared_ptr<IRemoteScreen> sink) { sink_ = std::move(sink); }
  int32_t Mode() const { return mode_; }
  void SetMode(int32_t mode) { mode_ = mode; }

 private:
  std::shared_ptr<ProgressStream> source_;
  std::shared_ptr<IRemoteScreen> sink_;
  int32_t mode_ = 0;
};

}  // namespace korvi
