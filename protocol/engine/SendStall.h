// What a send that waited past its limit leaves for the connection core. The
// waiter that gives up may be a participant's own thread, which can outlive
// the core; so it never calls into the core: it keeps the first such failure
// here and closes the connection's stream, which ends the receive loop (and a
// handshake or a write that is stuck on that stream). The receive loop then
// reports the kept failure on its own thread.
//
// Threads: Watch on the thread that creates the sender; Report from any
// thread; Take on the receive loop. One mutex guards the fields and is never
// held while closing the stream.
#pragma once

#include <exception>
#include <memory>
#include <mutex>

#include "foundation/core/Stream.h"

namespace korvi {

class SendStall {
 public:
  // The stream to close when a send is stuck.
  void Watch(std::shared_ptr<Stream> stream);
  // Keeps the first failure and closes the watched stream once.
  void Report(std::exception_ptr error);
  // The kept failure, once; null when no send was stuck.
  std::exception_ptr Take();

 private:
  std::mutex mutex_;
  std::shared_ptr<Stream> stream_;
  std::exception_ptr error_;
  bool reported_ = false;
};

}  // namespace korvi
