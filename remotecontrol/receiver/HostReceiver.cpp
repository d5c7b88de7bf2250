#include "remotecontrol/receiver/HostReceiver.h"

#include "foundation/logging/LogModules.h"
#include "remotecontrol/RcModuleLog.h"
#include "remotecontrol/compression/StreamProgress.h"
#include "remotecontrol/readers/GraphicsReader.h"
#include "remotecontrol/readers/TextModeReader.h"
#include "remotecontrol/receiver/ReceiverErrors.h"
#include "remotecontrol/receiver/UnsupportedModeReader.h"

namespace korvi {
namespace {

constexpr LogModule kModule = log_module::kRemoteInput;

}  // namespace

class HostReceiver::ClockProgress final : public IStreamProgress {
 public:
  explicit ClockProgress(std::shared_ptr<PlaybackClock> clock) : clock_(std::move(clock)) {}
  void ReportPosition(int64_t position) override { clock_->ReportConsumed(position); }

 private:
  const std::shared_ptr<PlaybackClock> clock_;
};

HostReceiver::HostReceiver(std::shared_ptr<InputController> input, std::shared_ptr<PlaybackClock> clock)
    : input_(std::move(input)), clock_(std::move(clock)), progress_(std::make_shared<ClockProgress>(clock_)) {
  if (!input_ || !clock_) throw InvalidArgumentError("a host receiver needs an input controller and a playback clock");
}

HostReceiver::~HostReceiver() { Stop(); }

void HostReceiver::Start(std::shared_ptr<ProgressStream> source, std::shared_ptr<IRemoteScreen> sink) {
  if (!source || !sink) throw InvalidArgumentError("a receive run needs a host stream and a screen");
  // Checked before the lock: a Stop may hold it while it waits for this thread.
  if (std::this_thread::get_id() == runThread_.load()) {
    throw InvalidOperationError("a receive run cannot start the next one on its own thread");
  }
  std::lock_guard lifecycle(lifecycleMutex_);
  if (thread_.joinable()) {
    if (receiving_.load()) throw InvalidOperationError("the host receiver is already receiving");
    // The earlier run has left its loop; wait for the rest of its clean-up.
    thread_.join();
  }
  auto context = std::make_shared<ReceiverContext>(std::move(source), std::move(sink));
  receiving_.store(true);
  try {
    // Held while the thread starts, so a Cancel that comes at once finds
    // this run's stop source.
    std::lock_guard stopLock(stopMutex_);
    thread_ = std::jthread(
        [this](std::stop_token stop, std::shared_ptr<ReceiverContext> run) { ReceiveLoop(stop, std::move(run)); },
        std::move(context));
    stopSource_ = thread_.get_stop_source();
  } catch (...) {
    receiving_.store(false);
    throw;
  }
}

void HostReceiver::Cancel() {
  std::lock_guard stopLock(stopMutex_);
  stopSource_.request_stop();
}

void HostReceiver::Stop() {
  if (std::this_thread::get_id() == runThread_.load()) {
    // A subscriber on the run's own thread cannot wait for that thread.
    Cancel();
    return;
  }
  std::lock_guard lifecycle(lifecycleMutex_);
  if (!thread_.joinable()) return;
  RcModuleLog().Debug(kModule, "stopping the host receiver");
  Cancel();
  thread_.join();
  RcModuleLog().Debug(kModule, "host receiver stopped");
}

std::unique_ptr<IHostStreamReader> HostReceiver::CreateReader(const ReceiverContext& context, std::stop_token stop,
                                                              std::unique_ptr<IHostStreamReader> current) {
  const int32_t mode = context.Mode();
  switch (mode) {
    case stream_mode::kText:
      current = std::make_unique<TextModeReader>(*context.Source(), *context.Sink(), stop);
      break;
    case stream_mode::kGraphics:
      current = std::make_unique<GraphicsReader>(*context.Source(), *context.Sink(), stop);
      break;
    case stream_mode::kUnsupported:
      current = std::make_unique<UnsupportedModeReader>();
      break;
    default:
      // No reader of its own: the previous one reads on, unless the input
      // controller refuses the mode below, which ends the run.
      RcModuleLog().Debug(kModule, "stream mode {0} has no reader; the previous reader stays", mode);
      break;
  }
  input_->SetMode(mode);
  return current;
}

void HostReceiver::ReceiveLoop(std::stop_token stop, std::shared_ptr<ReceiverContext> context) {
  runThread_.store(std::this_thread::get_id());
  RcModuleLog().Debug(kModule, "receive loop starts");
  ProgressStream& source = *context->Source();
  std::unique_ptr<IHostStreamReader> reader;
  bool reportingProgress = false;
  std::exception_ptr failure;
  try {
    reader = CreateReader(*context, stop, nullptr);
    source.SetProgressSink(progress_);
    reportingProgress = true;
    // Once cancelled, what has already arrived is still drawn, unpaced.
    while (!stop.stop_requested() || source.Length() > 0) {
      if (!stop.stop_requested()) clock_->WaitForNextDue(stop);
      const int32_t mode = reader->ReadMessage();
      if (mode != context->Mode()) {
        context->SetMode(mode);
        reader = CreateReader(*context, stop, std::move(reader));
      }
    }
  } catch (const OperationCanceledError&) {
    // A read that waited for more when the run was cancelled ends it quietly.
    if (!stop.stop_requested()) failure = std::current_exception();
  } catch (const EndOfDataError&) {
    // The owner cancels a run and closes its stream together; the end that
    // the close brings is part of the cancellation, not a failure.
    if (!stop.stop_requested()) {
      failure = clock_->IsRunning() ? std::make_exception_ptr(EndOfPlaybackError()) : std::current_exception();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // From here on a Start may come (it waits for the rest of this clean-up).
  receiving_.store(false);
  if (failure) RaiseReceiveFailed(failure);
  if (reportingProgress) source.ClearProgressSink();
  // Nothing of this run keeps the screen or the stream once it has ended.
  reader.reset();
  context->SetSink(nullptr);
  context.reset();
  RcModuleLog().Debug(kModule, "receive loop ended{0}", stop.stop_requested() ? " after cancellation" : "");
  runThread_.store(std::thread::id{});
}

void HostReceiver::RaiseReceiveFailed(std::exception_ptr error) {
  try {
    ReceiveFailed.RaiseWith([&] { return ReceiveErrorEventArgs{error}; });
  } catch (const std::exception& e) {
    // The run ends either way; a failing subscriber must not take the
    // process with it.
    RcModuleLog().Error("a receive-failure subscriber failed: {0}", e.what());
  } catch (...) {
    RcModuleLog().Error("a receive-failure subscriber failed");
  }
}

}  // namespace korvi
