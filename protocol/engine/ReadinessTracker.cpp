/*
 * Gathers the steps of the opening as flags and turns them into one establishment per reset.
 * Callers mark a step and then call CheckReady, which tests the rule for the mode and transport
 * kind, runs the establish action and then opens a held channel request. The flags are guarded by
 * ready_lock_; the actions run with it released, so they may call back into the tracker.
 */
#include "protocol/engine/ReadinessTracker.h"

#include <algorithm>
#include <exception>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"

namespace korvi {

namespace {
constexpr LogModule kLog = log_module::kMessages;
std::size_t Index(Received what) { return static_cast<std::size_t>(what); }
}  // namespace

void ReadinessTracker::Reset() {
  std::lock_guard lock(ready_lock_);
  std::fill(std::begin(received_), std::end(received_), false);
  ready_ = false;
  established_raised_ = false;
  channel_request_held_ = false;
}

void ReadinessTracker::Mark(Received what) {
  std::lock_guard lock(ready_lock_);
  received_[Index(what)] = true;
}

bool ReadinessTracker::Has(Received what) const {
  std::lock_guard lock(ready_lock_);
  return received_[Index(what)];
}

uint16_t ReadinessTracker::AcceptHello(uint16_t version) {
  Mark(Received::PeerHello);
  if (version < kMinVersion) {
    NetClientLog().Error(kLog, "Peer hello with protocol version {0} refused", version);
    throw ProtocolException();
  }
  // A newer peer is held to kMaxHelloVersion, while AcceptVersion passes the version on uncapped.
  return std::min(version, kMaxHelloVersion);
}

ReadinessTracker::VersionOutcome ReadinessTracker::AcceptVersion(uint16_t version, bool unsecuredTransport) {
  if (version < kMinVersion) {
    NetClientLog().Error(kLog, "Peer protocol version {0} refused", version);
    throw ProtocolException();
  }
  // The arrival and the expected upgrade are set under one lock, so CheckReady cannot see the
  // version without the upgrade that has to come first.
  std::lock_guard lock(ready_lock_);
  received_[Index(Received::PeerVersion)] = true;
  const bool expect = version >= kUpgradeVersion && unsecuredTransport;
  if (expect) upgrade_expected_ = true;
  return VersionOutcome{version, expect};
}

bool ReadinessTracker::UpgradeExpected() const {
  std::lock_guard lock(ready_lock_);
  return upgrade_expected_;
}

bool ReadinessTracker::StreamSwitched() const {
  std::lock_guard lock(ready_lock_);
  return stream_switched_;
}

void ReadinessTracker::MarkStreamSwitched() {
  std::lock_guard lock(ready_lock_);
  stream_switched_ = true;
}

bool ReadinessTracker::Ready() const {
  std::lock_guard lock(ready_lock_);
  return ready_;
}

bool ReadinessTracker::EstablishedRaised() const {
  std::lock_guard lock(ready_lock_);
  return established_raised_;
}

// The caller holds ready_lock_. Mode 0 needs the three common flags and PeerVersion; other modes
// need the common flags, PeerHello and PeerText. For Kind5, PeerVersion alone is enough in
// whichever mode.
bool ReadinessTracker::RuleMetLocked(uint8_t mode, TransportKind kind) const {
  auto has = [this](Received what) { return received_[Index(what)]; };
  const bool common = has(Received::PeerValue) && has(Received::HostInfo) && has(Received::OpeningSent);
  if (mode != 0 && common && has(Received::PeerHello) && has(Received::PeerText)) return true;
  if (mode == 0 && common && has(Received::PeerVersion)) return true;
  return kind == TransportKind::Kind5 && has(Received::PeerVersion);
}

void ReadinessTracker::CheckReady(uint8_t mode, TransportKind kind) {
  {
    std::lock_guard lock(ready_lock_);
    if (ready_) return;
    // The receive loop calls again once it has switched to the upgraded stream.
    if (upgrade_expected_ && !stream_switched_) return;
    if (!RuleMetLocked(mode, kind)) return;
    // Set before the actions run, so a CheckReady made from one of the session events returns at
    // the top instead of establishing twice.
    ready_ = true;
  }
  NetClientLog().Debug(kLog, "Session established in mode {0}", mode);
  // A subscriber of the session events that throws must not leave the peer's
  // held channel request unopened: the session is established either way,
  // so the request is opened before the failure goes on to the caller.
  std::exception_ptr failure;
  try {
    if (actions_.establish) actions_.establish();
  } catch (...) {
    failure = std::current_exception();
  }

  bool held = false;
  uint8_t channel = 0;
  int32_t value = 0;
  {
    std::lock_guard lock(ready_lock_);
    // Setting the flag and reading the held request under one lock leaves no gap: a request made
    // earlier is opened below, and a later one gets true from RequestChannel.
    established_raised_ = true;
    held = channel_request_held_;
    channel = held_channel_;
    value = held_value_;
  }
  if (held && actions_.openChannel) actions_.openChannel(channel, value);
  if (failure) std::rethrow_exception(failure);
}

// There is one slot, so a second request replaces the first: after channel 3 and then 5, only 5 is
// held. False means CheckReady will open it on establishment; true means that moment has passed
// and the opening is left to the caller.
bool ReadinessTracker::RequestChannel(uint8_t channel, int32_t value) {
  std::lock_guard lock(ready_lock_);
  channel_request_held_ = true;
  held_channel_ = channel;
  held_value_ = value;
  return established_raised_;
}

}  // namespace korvi
