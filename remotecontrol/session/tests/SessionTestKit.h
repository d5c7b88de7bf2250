// A remote-control session on a connection whose transport leads to a silent
// peer, so that the session sits in its connecting state while a test drives
// its channel side and commands by hand, with a recording sender attached.
#pragma once

#include <memory>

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
    ends_.push_back(duplex.remote);
    return std::make_shared<MemoryTransport>(duplex.local, static_cast<TransportKind>(kind));
  }

 private:
  std::vector<std::shared_ptr<Stream>> ends_;
};

struct SessionRig {
  ConnectionEnvironment environment;
  TransportRegistry registry;
  std::shared_ptr<RecordingChannelSender> sender = std::make_shared<RecordingChannelSender>();
  std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
  std::unique_ptr<RemoteSession> session;

  explicit SessionRig(std::shared_ptr<PlaybackClock> clock = nullptr) {
    registry.RegisterTransport(4, std::make_shared<SilentPeerFactory>());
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
    session->AttachSender(sender);
  }
};

}  // namespace korvi::testing
