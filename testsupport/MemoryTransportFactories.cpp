/*
 * Each Create joins two ends in memory, keeps the remote one and returns a transport over the
 * local one, so the newest connect is at the back of the list. The silent factory leaves the
 * remote end to the test, while the host factory starts a TestHostConnection on it. A mutex in
 * each factory guards its lists, so connects and test calls may come from different threads.
 */
#include "testsupport/MemoryTransportFactories.h"

#include <span>
#include <stdexcept>
#include <utility>

namespace korvi::testing {

std::shared_ptr<ITransport> SilentTransportFactory::Create(int32_t kind) {
  auto duplex = MakeMemoryDuplex();
  {
    std::lock_guard lock(mutex_);
    ends_.push_back(duplex.remote);
  }
  created_.notify_all();
  return std::make_shared<MemoryTransport>(duplex.local, static_cast<TransportKind>(kind));
}

int SilentTransportFactory::Created() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(ends_.size());
}

std::shared_ptr<MemoryStreamEnd> SilentTransportFactory::Newest() {
  std::unique_lock lock(mutex_);
  if (!created_.wait_for(lock, kWait, [&] { return !ends_.empty(); })) {
    throw std::runtime_error("no connection was made");
  }
  return ends_.back();
}

// Consumes the byte it waits for, so a later reader of this end starts at the second one. The
// 20000 ms read timeout stays set on the end.
void SilentTransportFactory::WaitForFirstBytes() {
  auto end = Newest();
  end->SetReadTimeout(static_cast<int32_t>(std::chrono::milliseconds(kWait).count()));
  uint8_t first = 0;
  if (end->Read(std::span(&first, 1)) != 1) throw std::runtime_error("the connection sent nothing");
}

void SilentTransportFactory::SendFromPeer(const std::vector<uint8_t>& frame) {
  std::shared_ptr<MemoryStreamEnd> end;
  {
    std::lock_guard lock(mutex_);
    if (ends_.empty()) throw std::runtime_error("no connection to send on");
    end = ends_.back();
  }
  // Written after the lock is released, so a write never holds up Create; the shared pointer keeps
  // the end alive.
  end->Write(frame);
}

std::shared_ptr<ITransport> MemoryHostFactory::Create(int32_t kind) {
  auto duplex = MakeMemoryDuplex();
  auto host = std::make_unique<TestHostConnection>(duplex.remote, road_, account_);
  host->Start();
  std::lock_guard lock(mutex_);
  hosts_.push_back(std::move(host));
  ends_.push_back(duplex.remote);
  return std::make_shared<MemoryTransport>(duplex.local, static_cast<TransportKind>(kind));
}

std::shared_ptr<Stream> MemoryHostFactory::LatestHostEnd() {
  std::lock_guard lock(mutex_);
  return ends_.empty() ? nullptr : ends_.back();
}

// The factory keeps ownership; the pointer stays good as later connects grow the list, since the
// list holds pointers and never shrinks.
TestHostConnection* MemoryHostFactory::LatestHost() {
  std::lock_guard lock(mutex_);
  return hosts_.empty() ? nullptr : hosts_.back().get();
}

}  // namespace korvi::testing
