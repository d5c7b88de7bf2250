// Construction, connecting, the session commands, what the connection tells
// its host, and the handlers on the connection's events.
#include "remotecontrol/session/RemoteSession.h"

#include <utility>

#include "client/signin/NegotiationSecurity.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ErrorText.h"
#include "foundation/logging/LogModules.h"
#include "protocol/packets/ChannelSender.h"
#include "remotecontrol/RcModuleLog.h"
#include "remotecontrol/session/HostOptionValues.h"
#include "remotecontrol/session/SessionTexts.h"

namespace korvi {
namespace {

using log_module::kRemoteSession;
namespace codes = session_codes;

// A channel participant or host the connection holds without owning it: the
// session owns the connection and outlives its engine.
template <class T>
std::shared_ptr<T> Unowned(T* object) {
  // The aliasing constructor on an empty shared_ptr gives a pointer with no control block: it
  // never deletes the object, and holding a copy does not keep the object alive.
  return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

}  // namespace

// Without a `clock` the session makes its own. The connection is given `this` as its host only
// after the input controller, the clock and the receiver exist, because its calls lead into them.
RemoteSession::RemoteSession(std::shared_ptr<INegotiationSecurity> security, const ConnectionOptions& options,
                             TransportRegistry* registry, std::shared_ptr<PlaybackClock> clock)
    : input_(std::make_shared<InputController>()),
      clock_(clock ? std::move(clock) : std::make_shared<PlaybackClock>()),
      target_(session_texts::kInitialTarget) {
  SubscribeClock();
  receiver_ = std::make_unique<HostReceiver>(input_, clock_);
  connection_ = std::make_unique<ClientConnection>(options, registry);
  // These handlers capture `this`, so the destructor clears the subscriptions before the session's
  // members go.
  SubscribeConnection();
  connection_->Initialize(this);
  connection_->SetSecurity(std::move(security));
  connection_->SetCoreCodes({codes::kSettingsCharacter});
}

RemoteSession::~RemoteSession() {
  // The connection's engine goes first, joined, so that nothing calls in
  // while the rest is taken apart.
  if (connection_) connection_->Close(false, false);
  // Cleared after the close, so events raised by the close still find their handlers, and before
  // the connection that raises them is destroyed.
  connection_subscriptions_.clear();
  connection_.reset();
  // This waits for the receiver, unlike the call in Disconnect, because its thread uses the
  // screen, the clock and the input controller, which are about to go.
  StopReceiving(true);
  CloseInputStream();
  {
    std::lock_guard lock(clock_subscriptions_mutex_);
    clock_subscriptions_.clear();
  }
  // The clock may have been passed in and outlive the session, so it is stopped explicitly. Its
  // handlers are gone by now, so the stop raises nothing through this object.
  clock_->Stop();
  clock_->SetRunning(false);
}

// ---- Properties

std::shared_ptr<IRemoteScreen> RemoteSession::Screen() const {
  // The caller gets its own shared pointer, taken under the lock, so the screen stays alive for it
  // even if SetScreen replaces it meanwhile.
  std::lock_guard lock(screen_mutex_);
  return screen_;
}

void RemoteSession::SetScreen(std::shared_ptr<IRemoteScreen> screen) {
  std::lock_guard lock(screen_mutex_);
  screen_ = std::move(screen);
}

std::string RemoteSession::Target() const {
  std::lock_guard lock(screen_mutex_);
  // Returned by value, since a reference would be read after the lock is released.
  return target_;
}

int32_t RemoteSession::RecordingLength() const {
  std::lock_guard lock(mutex_);
  return recording_length_;
}

std::shared_ptr<IChannelSender> RemoteSession::Sender() const {
  std::lock_guard lock(mutex_);
  return sender_;
}

// ---- Connecting

void RemoteSession::PrepareConnect(const std::string& target, korvi::SessionKind kind) {
  {
    std::lock_guard lock(screen_mutex_);
    // Checked before the target, the kind and the flags are touched, so a refused connect leaves
    // the session as it was.
    if (!screen_) throw InvalidArgumentError("the session has no screen to show the host on");
    target_ = target;
  }
  kind_ = kind;
  // The three flags below work once per connect. If session_ready_ stayed set from an earlier
  // connect, the opening messages would not be sent again; if end_reported_ did, the new session's
  // end would never be reported.
  session_ready_ = false;
  disconnect_asked_ = false;
  end_reported_ = false;
}

void RemoteSession::StartConnect(const std::string& scheme, const std::string& host, int32_t port,
                                 const std::string& user, const std::string& password) {
  // Set before Connect, because the connection raises its events on other threads and a later
  // store here could overwrite Connected.
  SetState(RemoteSessionState::Connecting);
  // The three connection settings travel with every connect. The client
  // name goes only when set: without one the connection takes its
  // platform's default.
  connection_->SetCoreValueA(client_info_);
  connection_->SetCoreValueB(client_name_.empty() ? Reference{} : Reference{client_name_});
  connection_->SetCoreSettings(client_extra_);
  // Stays empty unless the front end pinned a certificate.
  std::any pinned;
  if (pinned_) pinned = *pinned_;
  try {
    connection_->Connect(scheme, host, port, user, password, std::string(session_texts::kClientName),
                         std::string(session_texts::kInitialTarget), std::move(pinned));
  } catch (...) {
    // Reached only when the call itself throws: the caller gets the exception and no event is
    // raised here. A failure reported through ConnectFailed goes to OnConnectionFailed instead.
    SetState(RemoteSessionState::Idle);
    throw;
  }
}

void RemoteSession::ConnectToHost(const std::string& scheme, const std::string& host, int32_t port,
                                  const std::string& target, const std::string& user, const std::string& password) {
  RcModuleLog().Info(kRemoteSession, "connecting to {0}:{1}, target {2}", host, port, target);
  PrepareConnect(target, korvi::SessionKind::Live);
  // Input control held in an earlier session does not carry over. This comes after PrepareConnect,
  // so a call refused for want of a screen leaves it alone.
  has_input_control_ = false;
  clock_->SetRunning(false);
  StartConnect(scheme, host, port, user, password);
}

void RemoteSession::ConnectRecording(const std::string& scheme, const std::string& host, int32_t port,
                                     const std::string& target, const std::string& user,
                                     const std::string& password) {
  RcModuleLog().Info(kRemoteSession, "connecting to recording {0} at {1}:{2}", target, host, port);
  PrepareConnect(target, korvi::SessionKind::Recording);
  // The clock is not started here: OnConnectionSessionStart does that for this kind, once the
  // session is established.
  StartConnect(scheme, host, port, user, password);
}

void RemoteSession::ConnectPlayback(const std::string& recording) {
  RcModuleLog().Info(kRemoteSession, "playing recording {0}", recording);
  PrepareConnect(recording, korvi::SessionKind::Playback);
  clock_->SetRunning(true);
  const std::string empty(session_texts::kInitialTarget);
  // The recording's name takes the host's place in the connect, with port 0.
  StartConnect(std::string(session_texts::kPlaybackScheme), recording, 0, empty, empty);
}

void RemoteSession::Disconnect(bool flag) {
  RcModuleLog().Info(kRemoteSession, "disconnect, flag {0}", flag);
  if (!connection_) return;
  // The session is left in order, whatever the flag: the close of the
  // current channel (the remote-control channel, or the sign-in's while it
  // runs), then the transport's own close (a WebSocket close, a TLS close
  // notice), so that the host can tell a viewer that leaves from one that was
  // lost. A connect still under way is stopped by the same close.
  disconnect_asked_ = true;
  // disconnect_asked_ is already set at this point, before the close, so that a connect failure
  // caused by the close is recognised in OnConnectionFailed as part of the disconnect.
  SetState(RemoteSessionState::Closing);
  // Does not wait, so the front end's thread is not held up by the receiver;
  // OnConnectionDisconnected does the waiting stop.
  StopReceiving(false);
  CloseInputStream();
  connection_->Close(false, true);
}

// ---- Commands

void RemoteSession::RequestInputControl(bool force) {
  RcModuleLog().Debug(kRemoteSession, "requesting input control, force {0}", force);
  // Sender() copies the pointer under mutex_, and the send runs with the lock released. With no
  // sender the request is dropped silently. The outcome is not returned here: it arrives through
  // OnInputControlHolder or OnInputControlHolderId.
  if (const auto sender = Sender()) sender->SendChannelFlag(codes::kChannel, force);
}

void RemoteSession::ReleaseInputControl() {
  RcModuleLog().Debug(kRemoteSession, "releasing input control");
  if (const auto sender = Sender()) sender->SendChannelNotice3(codes::kChannel);
}

namespace {
// Connecting counts as well, because the session-ready notice can come before the Connected event,
// and the visual effects level it sends would otherwise be held back.
bool TalksToHost(RemoteSessionState state) {
  return state == RemoteSessionState::Connecting || state == RemoteSessionState::Connected;
}
}  // namespace

void RemoteSession::SetBlankHostScreen(bool on) {
  RcModuleLog().Debug(kRemoteSession, "blank host screen {0}", on);
  if (!TalksToHost(State())) return;
  if (const auto sender = Sender()) sender->SendFlagCode8(on);
}

void RemoteSession::SetSuppressHostInput(bool on) {
  RcModuleLog().Debug(kRemoteSession, "suppress host input {0}", on);
  if (!TalksToHost(State())) return;
  if (const auto sender = Sender()) sender->SendFlagCode7(on);
}

// Sends the level without storing it; the overload with one argument stores it without sending.
// Unless forced, only a viewer that holds input control may change the level.
void RemoteSession::SetVisualEffectsLevel(int32_t level, bool force) {
  RcModuleLog().Debug(kRemoteSession, "visual effects level {0}, force {1}", level, force);
  if (!TalksToHost(State()) || !(force || HasInputControl())) return;
  const auto bits = static_cast<uint32_t>(level);
  // The level travels as four bytes, lowest first: 300 (0x12C) goes out as 2C 01 00 00.
  // ApplyHostOptions reads the same option back in that order.
  const HostOptionEntry entry{codes::kOptionVisualEffects,
                              {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                               static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)}};
  if (const auto sender = Sender()) sender->SendHostOptions(std::span(&entry, 1));
}

// ---- What the connection tells its host

void RemoteSession::OnSessionReadyNotification(const Reference& reference) {
  RcModuleLog().Info(kRemoteSession, "session ready, {0}", reference.has_value() ? "with a value" : "no value");
  // Once per connect, whichever of the connection's notices comes first.
  if (session_ready_.exchange(true)) return;
  const auto sender = Sender();
  if (!sender) {
    RcModuleLog().Info(kRemoteSession, "session ready before the channel opened; nothing sent");
    return;
  }
  // The kind and the target go first, then the request for input control, the start value, the
  // playback window and position, and the visual effects level.
  sender->SendValueAndText(static_cast<uint16_t>(Kind()), Target());
  if (!SkipInputControlRequest()) sender->SendChannelFlag(codes::kChannel, false);
  sender->SendChannelValue(codes::kStartValueChannel, codes::kStartValue);
  SendPlaybackLimit(codes::kPlaybackWindowMs);
  SendPlaybackPosition(0);
  // Forced, because this viewer need not hold input control yet, and without force the level would
  // then not be sent.
  SetVisualEffectsLevel(VisualEffectsLevel(), true);
}

void RemoteSession::ApplyHostOptions(std::span<const HostOptionEntry> options) {
  namespace values = host_option_values;
  // Unknown options are skipped. A value too short for its option throws out of the loop: the
  // entries before it have already raised their events, and those after it are not looked at.
  for (const HostOptionEntry& entry : options) {
    RcModuleLog().Debug(kRemoteSession, "host option {0}", entry.id);
    switch (entry.id) {
      case codes::kOptionHostState: {
        const int32_t value = values::ReadInt32(entry.value, 0, entry.id);
        // True only when both low bits are set: 3 and 7 give true, 1 and 2 give false.
        HostOption5.Raise(SessionBoolEventArgs{(value & 3) == 3});
        break;
      }
      case codes::kOptionHostFlag:
        HostOption7.Raise(SessionBoolEventArgs{values::ReadUInt16(entry.value, entry.id) != 0});
        break;
      case codes::kOptionVisualEffects:
        HostVisualEffectsLevel.Raise(SessionIntEventArgs{values::ReadInt32(entry.value, 0, entry.id)});
        break;
      case codes::kOptionSecondValue:
        // Reads the second int32 of the value, so at least 8 bytes are needed; the first four are
        // not used.
        HostOption40.Raise(SessionIntEventArgs{values::ReadInt32(entry.value, 4, entry.id)});
        break;
      default:
        break;
    }
  }
}

void RemoteSession::OnHostMessage(const Reference& value, int32_t number) {
  RcModuleLog().Info(kRemoteSession, "host message {0}, {1}", value.has_value() ? "with a value" : "no value",
                     number);
  HostMessage.Raise(HostMessageEventArgs{value, number});
}

void RemoteSession::OnHostNotice(int32_t flags) {
  const auto bits = static_cast<uint32_t>(flags);
  HostNoticeEventArgs args;
  args.Flag1 = (bits & (1u << 28)) != 0;
  args.Flag2 = (bits & (1u << 29)) != 0;
  args.Flag3 = (bits & (1u << 30)) != 0;
  args.Flag4 = (bits & 1u) != 0;
  // Bit 0 selects the notice text and also turns Flag2 on, whatever bit 29 says. So flags of 1
  // give Flag2, Flag4 and the notice text with the suffix, while 0x10000000 gives Flag1 alone and
  // no suffix.
  if (args.Flag4) {
    args.Flag2 = true;
    args.Text = session_texts::kHostNoticeText;
  } else {
    args.Text = session_texts::kInitialTarget;
  }
  if (args.Flag2) args.Text += session_texts::kHostNoticeSuffix;
  RcModuleLog().Info(kRemoteSession, "host notice {0:#x}", bits);
  HostNotice.Raise(args);
}

void RemoteSession::OnInputControlHolder(int64_t holder) {
  // Before the host has named this viewer no holder is this viewer, 0 included.
  const std::optional<int64_t> own = connection_ ? connection_->OwnHolderValue() : std::nullopt;
  has_input_control_ = own && *own == holder;
  RcModuleLog().Info(kRemoteSession, "input control holder {0}: ours {1}", holder, HasInputControl());
  // Raised on each notification, even when the answer has not changed, and without saying who
  // holds control; a handler reads HasInputControl for that.
  InputControlChanged.Raise(SessionErrorEventArgs{});
}

void RemoteSession::OnInputControlHolderId(const Guid& holder) {
  const std::optional<Guid> own = connection_ ? connection_->OwnIdentity() : std::nullopt;
  // Writes the same flag as OnInputControlHolder, so whichever notification came last decides.
  has_input_control_ = own && *own == holder;
  RcModuleLog().Info(kRemoteSession, "input control holder by identity: ours {0}", HasInputControl());
  InputControlChanged.Raise(SessionErrorEventArgs{});
}

// ---- IConnectionHost

void RemoteSession::OnHostValueA(const Guid&) { RcModuleLog().Debug(kRemoteSession, "host value A"); }
void RemoteSession::OnHostValueB(const Guid&) { RcModuleLog().Debug(kRemoteSession, "host value B"); }
void RemoteSession::OnWideValue(int64_t value, bool second) {
  RcModuleLog().Debug(kRemoteSession, "wide value {0}, second {1}", value, second);
}
std::shared_ptr<IChannelHandler> RemoteSession::ChannelHandler() { return Unowned<IChannelHandler>(this); }
std::shared_ptr<IChannelSource> RemoteSession::ChannelSource() { return Unowned<IChannelSource>(this); }
// Cast to the interface first: the session has several bases, and what is handed over must be the
// events interface, not a RemoteSession pointer.
Reference RemoteSession::ExtendedHost() { return Reference(static_cast<IConnectionHostEvents*>(this)); }

void RemoteSession::OnPeerRecord(uint32_t number, uint16_t code, const Reference&) {
  RcModuleLog().Debug(kRemoteSession, "peer record {0}, code {1}", number, code);
}

void RemoteSession::OnChannelReady(const Reference&) { RcModuleLog().Debug(kRemoteSession, "channel ready"); }

// The connection's six extended notifications, read as the peer's
// remote-control notifications (the mapping is ours):
//   OnValueA  the stream time in milliseconds
//   OnNotice  the end of the recorded data
//   OnValueB  a stream-time advance in units of 10 ms
//   OnValueC  the recording's length in milliseconds
//   OnId      the input-control holder by identity
//   OnValue   the input-control holder by value
void RemoteSession::OnValueA(uint32_t value) { OnStreamTime(static_cast<int32_t>(value)); }
void RemoteSession::OnNotice() { OnEndOfData(); }
// The cast keeps the bits, so a value of 2^31 or more turns negative: 0xFFFFFFFF becomes -1. The
// same holds for OnValueA and OnValueC.
void RemoteSession::OnValueB(uint32_t value) { OnStreamTimeAdvance(static_cast<int32_t>(value)); }
void RemoteSession::OnValueC(uint32_t value) { OnRecordingLength(static_cast<int32_t>(value)); }
void RemoteSession::OnId(const Guid& id) { OnInputControlHolderId(id); }
void RemoteSession::OnValue(int64_t value) { OnInputControlHolder(value); }

// ---- The connection's events

void RemoteSession::SubscribeConnection() {
  // Called once, from the constructor, so these subscriptions serve each connect the session makes
  // until it is destroyed.
  ClientConnection& c = *connection_;
  auto& subs = connection_subscriptions_;
  subs.push_back(c.Disconnected.Subscribe([this](const ConnectionClosedArgs& a) { OnConnectionDisconnected(a.Value); }));
  subs.push_back(c.StatusChanged.Subscribe([this](const ConnectionStatusArgs& a) {
    RcModuleLog().Debug(kRemoteSession, "status {0}", a.Value);
    StatusChanged.Raise(SessionIntEventArgs{a.Value});
  }));
  subs.push_back(c.Error.Subscribe([this](const ConnectionEventArgs& a) {
    RcModuleLog().Info(kRemoteSession, "connection error: {0}", ErrorText(a.Error));
    Error.Raise(SessionErrorEventArgs::Of(a.Error));
  }));
  // Passed on as a Warning where the connection's own error becomes Error. Neither handler changes
  // the session's state.
  subs.push_back(c.PeerFailure.Subscribe([this](const ConnectionEventArgs& a) {
    RcModuleLog().Info(kRemoteSession, "peer failure: {0}", ErrorText(a.Error));
    Warning.Raise(SessionErrorEventArgs::Of(a.Error));
  }));
  subs.push_back(c.ConnectFailed.Subscribe([this](const ConnectionEventArgs& a) { OnConnectionFailed(a); }));
  subs.push_back(c.Connected.Subscribe([this](const EmptyEventArgs&) { OnConnectionConnected(); }));
  subs.push_back(c.SessionEstablished.Subscribe([this](const SessionEstablishedArgs&) { OnConnectionSessionStart(); }));
  subs.push_back(c.SessionInfo.Subscribe([this](const SessionInfoArgs& a) { Forwarded.Raise(a); }));
  subs.push_back(c.ChannelValueReceived.Subscribe([this](const ConnectionChannelValueArgs& a) {
    HostObject.Raise(SessionObjectEventArgs{Reference(a.Value)});
  }));
}

void RemoteSession::OnConnectionConnected() {
  RcModuleLog().Info(kRemoteSession, "connected");
  // Set before the event, so that a handler of Connected already sees the new state.
  SetState(RemoteSessionState::Connected);
  Connected.Raise(SessionEmptyEventArgs{});
  // Does nothing if the connection's own session-ready notice came first, since session_ready_
  // lets only one of the two through.
  OnSessionReadyNotification(Reference());
}

void RemoteSession::OnConnectionSessionStart() {
  RcModuleLog().Info(kRemoteSession, "session start");
  // Only a recording played from a host starts its clock here. ConnectToHost leaves the clock not
  // running, and ConnectPlayback sets it running before it connects.
  if (Kind() == korvi::SessionKind::Recording) {
    clock_->SetRunning(true);
    clock_->Resume();
  }
  if (const auto sender = Sender()) sender->SendTextB(session_texts::kClientName);
}

void RemoteSession::OnConnectionFailed(const ConnectionEventArgs& args) {
  if (disconnect_asked_.load()) {
    // The disconnect cut the connect short (its transport was stopped
    // mid-connect): the failure is only its echo, and the session ends as
    // the disconnect the user asked for, not as a failed connect.
    RcModuleLog().Info(kRemoteSession, "connect ended by the disconnect: {0}", ErrorText(args.Error));
    // Sets end_reported_, so a Disconnected event that the connection raises afterwards is logged
    // and otherwise ignored.
    OnConnectionDisconnected(0);
    return;
  }
  RcModuleLog().Info(kRemoteSession, "connect failed: {0}", ErrorText(args.Error));
  PlaybackStateChanged.Raise(SessionIntEventArgs{0});
  // Goes to Closing, not Idle; for a connect that fails this way, Idle is left to
  // OnConnectionDisconnected.
  SetState(RemoteSessionState::Closing);
  Closing.Raise(SessionErrorEventArgs::Of(args.Error, args.Text.value_or(std::string()), args.Value));
}

void RemoteSession::OnConnectionDisconnected(int32_t reason) {
  RcModuleLog().Info(kRemoteSession, "disconnected, reason {0:#x}", static_cast<uint32_t>(reason));
  // A connect the disconnect cut short has reported its end already.
  if (end_reported_.exchange(true)) return;
  // Waits for the receiver, so that its run is over before the front end is told of the end.
  StopReceiving(true);
  CloseInputStream();
  clock_->Stop();
  {
    std::lock_guard lock(clock_subscriptions_mutex_);
    clock_subscriptions_.clear();
  }
  clock_->SetRunning(false);
  {
    std::lock_guard lock(mutex_);
    // Cleared so that the next connect does not show the length of the recording before it.
    recording_length_ = 0;
  }
  PlaybackStateChanged.Raise(SessionIntEventArgs{0});
  // Idle is set before the event is raised, so a handler of Disconnected finds the session already
  // ended.
  SetState(RemoteSessionState::Idle);
  Disconnected.Raise(SessionIntEventArgs{reason});
}

void RemoteSession::OnReceiveFailed(std::exception_ptr error) {
  RcModuleLog().Info(kRemoteSession, "receiving failed: {0}", ErrorText(error));
  // Must not wait: this runs on the receiver's own thread, which would be waiting for itself.
  StopReceiving(false);
  if (clock_->IsRunning()) clock_->Stop();
  // Raised before the connection is closed, so the front end learns the cause ahead of the
  // Disconnected event that the close may bring.
  Error.Raise(SessionErrorEventArgs::Of(error));
  if (connection_) connection_->Close(false, false);
}

}  // namespace korvi
