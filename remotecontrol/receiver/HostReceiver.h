// Turns the decoded byte stream the host sends on channel 2 into calls on the
// screen. One run reads one host message at a time, on its own thread, through
// the reader of the current stream mode (text, graphics, or a mode this viewer
// cannot show); each message names the mode that comes next, and a change of
// mode replaces the reader and tells the input controller. Before each message
// the playback clock may hold the run back to pace a recording.
//
// A run ends when the stream ends or fails, a reader or the screen fails, or
// it is cancelled and has read what had already arrived. Every end but a
// cancelled one is reported once through ReceiveFailed.
//
// Threads and locks: Start and Stop come from the session's threads and are
// serialised by lifecycleMutex_, which Stop holds while it waits for the run;
// Cancel may come from anywhere (a ReceiveFailed subscriber too) and takes only
// stopMutex_. The run itself takes neither lock, and all screen calls happen
// on it, one at a time. ReceiveFailed is raised on the run's thread.
// The receiver must not be destroyed on its own run's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "foundation/core/Event.h"
#include "remotecontrol/compression/ProgressStream.h"
#include "remotecontrol/input/InputController.h"
#include "remotecontrol/playback/PlaybackClock.h"
#include "remotecontrol/readers/HostStreamReader.h"
#include "remotecontrol/receiver/ReceiverContext.h"
#include "remotecontrol/screen/IRemoteScreen.h"

namespace korvi {

struct ReceiveErrorEventArgs {
  std::exception_ptr Error;
};

class HostReceiver {
 public:
  // Both must be given (InvalidArgumentError).
  HostReceiver(std::shared_ptr<InputController> input, std::shared_ptr<PlaybackClock> clock);
  // Stops a run that is still going.
  ~HostReceiver();

  HostReceiver(const HostReceiver&) = delete;
  HostReceiver& operator=(const HostReceiver&) = delete;

  Event<ReceiveErrorEventArgs> ReceiveFailed;

  // Begins a run over `source` and `sink` (neither null: InvalidArgumentError)
  // in text mode. A finished earlier run is waited for first (its failure
  // report and clean-up); while one is still receiving, InvalidOperationError. A failure to start leaves the
  // receiver idle.
  void Start(std::shared_ptr<ProgressStream> source, std::shared_ptr<IRemoteScreen> sink);
  // Asks the run to end: no more pacing waits, what has already arrived is
  // still read, and a read that waits for more ends. Does not wait.
  void Cancel();
  // Cancels the run and waits until it has ended; returns at once when idle.
  // Every wait the run can sit in ends (the paused clock's gate, a pacing
  // wait, a blocked read), so this never hangs on a paused recording. From a
  // ReceiveFailed subscriber (the run's own thread) it only cancels.
  void Stop();
  // True from Start until the run has left its loop (its failure, if any,
  // is reported after that).
  bool IsReceiving() const { return receiving_.load(); }

 private:
  // Hands the stream's read position to the playback clock.
  class ClockProgress;

  void ReceiveLoop(std::stop_token stop, std::shared_ptr<ReceiverContext> context);
  // Makes the reader of the context's mode (keeping `current` for modes
  // without one) and tells the input controller the mode.
  std::unique_ptr<IHostStreamReader> CreateReader(const ReceiverContext& context, std::stop_token stop,
                                                  std::unique_ptr<IHostStreamReader> current);
  void RaiseReceiveFailed(std::exception_ptr error);

  const std::shared_ptr<InputController> input_;
  const std::shared_ptr<PlaybackClock> clock_;
  const std::shared_ptr<ClockProgress> progress_;

  std::mutex lifecycleMutex_;
  std::jthread thread_;  // guarded by lifecycleMutex_

  std::mutex stopMutex_;
  std::stop_source stopSource_;  // guarded by stopMutex_: the current run's

  std::atomic<bool> receiving_{false};
  std::atomic<std::thread::id> runThread_{};
};

}  // namespace korvi
