// A remote-control session on a connection whose transport leads to a silent
// peer, so that the session sits in its connecting state while a test drives
// its channel side and commands by hand, with a recording sender attached.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "client/connection/tests/ConnectionTestKit.h"
#include "client/registry/TransportRegistry.h"
#include "remotecontrol/session/RemoteSession.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/RecordingChannelSender.h"
#include "testsupport/RecordingScreen.h"

namespace korvi::testing {

// Every connect gets a memory transport whose far end nobody answers.
class SilentPeerFactory : public ITransportFactory {
 public:
  std::shared_ptr<ITransport> Create(int32_t kind) override {
    auto duplex = MakeMemoryDuplex();
    {
      std::lock_guard lock(mutex_);
      ends_.push_back(duplex.remote);
    }
    created_.notify_all();
    return std::make_shared<MemoryTransport>(duplex.local, static_cast<TransportKind>(kind));
  }

  // Waits until the connection's first bytes reach the far end: by then the
  // engine has handed its own sender to the channel handlers, so a sender a
  // test attaches afterwards stays in place.
  void WaitForFirstBytes() {
    std::shared_ptr<MemoryStreamEnd> end;
    {
      std::unique_lock lock(mutex_);
      if (!created_.wait_for(lock, kWait, [&] { return !ends_.empty(); })) {
        throw std::runtime_error("the session made no connection");
      }
      end = ends_.back();
    }
    end->SetReadTimeout(static_cast<int32_t>(std::chrono::milliseconds(kWait).count()));
    uint8_t first = 0;
    if (end->Read(std::span(&first, 1)) != 1) throw std::runtime_error("the connection sent nothing");
  }

  // Writes whole engine messages to the newest connection, as its peer.
  void SendFromPeer(const std::vector<uint8_t>& frame) {
    std::shared_ptr<MemoryStreamEnd> end;
    {
      std::lock_guard lock(mutex_);
      if (ends_.empty()) throw std::runtime_error("no connection to send on");
      end = ends_.back();
    }
    end->Write(frame);
  }

 private:
  static constexpr std::chrono::seconds kWait{20};
  std::mutex mutex_;
  std::condition_variable created_;
  std::vector<std::shared_ptr<MemoryStreamEnd>> ends_;
};

struct SessionRig {
  ConnectionEnvironment environment;
  TransportRegistry registry;
  std::shared_ptr<SilentPeerFactory> peers = std::make_shared<SilentPeerFactory>();
  std::shared_ptr<RecordingChannelSender> sender = std::make_shared<RecordingChannelSender>();
  std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
  std::unique_ptr<RemoteSession> session;

  explicit SessionRig(std::shared_ptr<PlaybackClock> clock = nullptr) {
    registry.RegisterTransport(4, peers);
    session = std::make_unique<RemoteSession>(NewSignInSecurity(), ConnectionOptions{}, &registry, std::move(clock));
  }

  // The session connecting (state 1) with the recording sender as its channel's sender.
  void Connecting(korvi::SessionKind kind = korvi::SessionKind::Live) {
    session->SetScreen(screen);
    if (kind == SessionKind::Recording) {
      session->ConnectRecording("tls", "host.example", 443, "rec-1", "user", "secret");
    } else {
      session->ConnectToHost("tls", "host.example", 443, "target-1", "user", "secret");
    }
    peers->WaitForFirstBytes();
    session->AttachSender(sender);
  }
};

}  // namespace korvi::testing
