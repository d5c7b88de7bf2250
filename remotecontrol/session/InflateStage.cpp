#include "remotecontrol/session/InflateStage.h"

#include <chrono>
#include <exception>
#include <vector>

#include "foundation/core/KorviError.h"
#include "foundation/logging/LogModules.h"
#include "remotecontrol/RcModuleLog.h"

namespace korvi {
namespace {

using log_module::kRemoteSession;

}  // namespace

InflateStage::InflateStage(std::unique_ptr<ZlibDecompressor> inflater, std::shared_ptr<ProgressStream> out)
    : out_(std::move(out)),
      path_(std::move(inflater), kOutputPieceBytes),
      thread_([this](std::stop_token stop) { Run(stop); }) {}

InflateStage::~InflateStage() { Stop(); }

void InflateStage::Feed(std::span<const uint8_t> data, std::stop_token stop) {
  // A closed ring takes what fits and drops the rest without waiting.
  input_.Write(data, stop);
}

void InflateStage::Finish() {
  input_.MarkClosed();
  {
    std::unique_lock lock(doneMutex_);
    if (!doneWake_.wait_for(lock, std::chrono::milliseconds(kFinishMilliseconds), [this] { return done_; })) {
      RcModuleLog().Info(kRemoteSession, "the host's data was not all inflated in {0} ms; the rest is dropped",
                         kFinishMilliseconds);
    }
  }
  Stop();
}

void InflateStage::Stop() {
  std::lock_guard lock(stopMutex_);
  thread_.request_stop();
  input_.MarkClosed();
  if (thread_.joinable()) thread_.join();
}

void InflateStage::Run(std::stop_token stop) {
  std::vector<uint8_t> buffer(kReadBytes);
  try {
    // A read returns 0 once the ring is closed and empty: all that was fed is in.
    for (std::size_t n = input_.Read(buffer, stop); n > 0; n = input_.Read(buffer, stop)) {
      path_.Deliver(std::span<const uint8_t>(buffer.data(), n), *out_, stop);
    }
  } catch (const OperationCanceledError&) {
    // Stopped: what is left is dropped.
  } catch (...) {
    RcModuleLog().Info(kRemoteSession, "the host's data does not inflate; its stream ends here");
    // Nothing more is fed in (the channel thread's bytes are dropped) and the
    // receiver meets the failure after what was inflated before it.
    input_.MarkClosed();
    out_->EndWith(std::current_exception());
  }
  {
    std::lock_guard lock(doneMutex_);
    done_ = true;
  }
  doneWake_.notify_all();
}

}  // namespace korvi
