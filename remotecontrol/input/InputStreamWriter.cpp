/*
 * Pairs each write with a flush under one lock.
 */
#include "remotecontrol/input/InputStreamWriter.h"

#include "foundation/core/KorviError.h"

namespace korvi {

InputStreamWriter::InputStreamWriter(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {
  if (!stream_) throw InvalidArgumentError("an input writer needs a stream");
}

void InputStreamWriter::WriteBlock(std::span<const uint8_t> block) {
  std::lock_guard lock(mutex_);
  // If the write throws, the flush is skipped and the lock is released.
  stream_->Write(block);
  stream_->Flush();
}

}  // namespace korvi
