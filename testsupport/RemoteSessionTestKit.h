// A remote-control session on a connection whose transport leads to a silent
// peer, so that the session sits in its connecting state while a test drives
// its channel side and commands by hand, with a recording sender attached.
#pragma once

#include <memory>

#include "testsupport/ConnectionTestKit.h"
#include "transports/registry/TransportRegistry.h"
#include "remotecontrol/session/RemoteSession.h"
#include "testsupport/MemoryTransportFactories.h"
#include "testsupport/RecordingChannelSender.h"
#include "testsupport/RecordingScreen.h"

namespace korvi::testing {

struct SessionRig {
  ConnectionEnvironment environment;
  TransportRegistry registry;
  std::shared_ptr<SilentTransportFactory> peers = std::make_shared<SilentTransportFactory>();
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
