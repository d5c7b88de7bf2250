// Tracks what the peer has announced until the session is established: the
// received flags, the protocol-version rules, the wait for an in-place upgrade,
// the readiness test of each mode and the peer's channel request that arrives
// before the session is established.
//
// Threads: the receive loop calls everything; CheckReady also runs on the task
// that sends the opening messages. One lock (readyLock) guards every field, so
// the readiness test and the setting of `ready` are one step and exactly one
// caller establishes the session. The callbacks run with no lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "protocol/transport/Transport.h"

namespace korvi {

// Announcements that count towards readiness.
enum class Received : uint8_t { PeerValue, PeerVersion, PeerHello, PeerText, PeerId, HostInfo, OpeningSent };

class ReadinessTracker {
 public:
  // Protocol versions below this are refused in both announcement forms.
  static constexpr uint16_t kMinVersion = 8;
  // The long-form hello never stores more than this version.
  static constexpr uint16_t kMaxHelloVersion = 9;
  // From this version on, an unsecured transport is upgraded in place.
  static constexpr uint16_t kUpgradeVersion = 10;

  struct Actions {
    // Raises the two session events, in order; runs once per session.
    std::function<void()> establish;
    // Opens the channel the peer asked for before the session was established.
    std::function<void(uint8_t channel, int32_t value)> openChannel;
  };

  explicit ReadinessTracker(Actions actions) : actions_(std::move(actions)) {}

  // Clears the received flags, `ready`, `establishedRaised` and the held request.
  void Reset();

  void Mark(Received what);
  bool Has(Received what) const;

  // The long-form hello: marks it first, then refuses a version below 8
  // (ProtocolException); returns the version to keep, at most 9.
  uint16_t AcceptHello(uint16_t version);

  struct VersionOutcome {
    uint16_t version;       // the version to keep, unlimited
    bool expectUpgrade;     // the peer will upgrade the stream in place; send code 20
  };
  // The short-form version: refuses a version below 8 (ProtocolException,
  // nothing stored), then marks it; from version 10 on an unsecured transport
  // it expects the in-place upgrade.
  VersionOutcome AcceptVersion(uint16_t version, bool unsecuredTransport);

  bool UpgradeExpected() const;
  bool StreamSwitched() const;
  // The receive loop has moved to the upgraded stream.
  void MarkStreamSwitched();

  bool Ready() const;
  bool EstablishedRaised() const;

  // Establishes the session once everything the mode needs has arrived, then
  // opens a channel request held until then. An exception from `establish`
  // passes through after that: the session counts as established and the
  // held request is opened all the same.
  void CheckReady(uint8_t mode, TransportKind kind);

  // The peer's channel request: always recorded; true when the session is
  // established and the caller must open the channel now, false when it is
  // held for CheckReady.
  bool RequestChannel(uint8_t channel, int32_t value);

 private:
  bool RuleMetLocked(uint8_t mode, TransportKind kind) const;

  Actions actions_;
  mutable std::mutex ready_lock_;
  bool received_[7] = {};
  bool upgrade_expected_ = false;
  bool stream_switched_ = false;
  bool ready_ = false;
  bool established_raised_ = false;
  bool channel_request_held_ = false;
  uint8_t held_channel_ = 0;
  int32_t held_value_ = 0;
};

}  // namespace korvi
