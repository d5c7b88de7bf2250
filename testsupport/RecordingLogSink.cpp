/*
 * Appends one log record under the sink's lock, copying the viewed text so that it outlives the
 * logging call.
 */
#include "testsupport/RecordingLogSink.h"

namespace korvi::testing {

void RecordingLogSink::Add(std::string kind, std::string_view logger, int32_t threadId, std::string_view format,
                           std::string message) {
  std::lock_guard lock(mutex_);
  records_.push_back({std::move(kind), std::string(logger), threadId, std::string(format), std::move(message)});
}

}  // namespace korvi::testing
