// One connection from this client to a host or gateway: it turns a scheme, a
// host, a port and the user's credentials into a signed-in session. It makes
// the transport of the scheme's kind, a connection core and the sign-in
// negotiator for each connect, drives its states from their notifications and
// reports progress and failures through its events and its owner's host.
//
// Threads and locks:
// - The owner calls the connect operations, Close and the setters on its own
//   thread; the reactions run on the engine's worker and the negotiator's read
//   task, and so do the events they raise.
// - mutex_ guards the state, the current failure, the sign-in's method, the
//   transport and the negotiator; close_mutex_ guards the hand-over of the
//   core between Close and the engine's end. Flags read across threads are
//   atomics. No lock is held while an event is raised or the engine is called.
// - A state change that cannot happen from the current state (online after
//   failed, say) is ignored and logged: a late notification must not make a
//   failed connect look usable.
// - Each connect starts afresh: its failure is reported as a failure even
//   after an earlier connect failed or was closed by the owner.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/connection/ConnectionHost.h"
#include "client/connection/ConnectionState.h"
#include "client/events/ChunkHolder.h"
#include "client/events/ConnectionEventArgs.h"
#include "client/events/EngineEventArgs.h"
#include "client/events/ValueEventArgs.h"
#include "client/signin/AuthNegotiator.h"
#include "foundation/core/Event.h"
#include "foundation/core/TimerQueue.h"
#include "foundation/logging/OwnerLogger.h"
#include "foundation/text/Guid.h"
#include "protocol/engine/ConnectionCore.h"
#include "protocol/engine/ConnectionOptions.h"

namespace korvi {

class TransportRegistry;

using ConnectionStatusArgs = ValueArgs<int32_t, struct ConnectionStatusArgsTag>;
using ConnectionClosedArgs = ValueArgs<int32_t, struct ConnectionClosedArgsTag>;
using ConnectionChannelValueArgs = ValueArgs<int32_t, struct ConnectionChannelValueArgsTag>;

class ClientConnection {
 public:
  // `registry`: where transports come from; the default registry when null.
  explicit ClientConnection(ConnectionOptions options = {}, TransportRegistry* registry = nullptr);
  virtual ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // ---- Events (raised on the engine's and the negotiator's threads)
  Event<ConnectionStatusArgs> StatusChanged;
  Event<EmptyEventArgs> Connected;
  Event<ConnectionEventArgs> ConnectFailed;
  Event<ConnectionEventArgs> Error;
  Event<ConnectionClosedArgs> Disconnected;
  Event<SessionInfoArgs> SessionInfo;
  Event<ShortPairEventArgs> ShortPairReceived;
  Event<SessionEstablishedArgs> SessionEstablished;
  Event<SessionEstablishedArgs> SessionEstablishedEx;
  Event<OptionalIdEventArgs> IdOrValueReceived;
  Event<ConnectionChannelValueArgs> ChannelValueReceived;
  Event<ChunkHolder> ChunkReceived;
  Event<ConnectionEventArgs> PeerFailure;
  Event<ShortTripleIntEventArgs> TripleReceived;
  Event<MixedRecordEventArgs> RecordReceived;
  Event<Int64EventArgs> Int64Received;
  Event<ByteIntSetEventArgs> ByteSetReceived;

  // ---- Properties (the owner, before connecting)
  ConnectionOptions Options() const { return options_; }
  void SetOptions(const ConnectionOptions& options) { options_ = options; }
  ConnectionState State() const;
  void SetCredentials(std::shared_ptr<INegotiationCredentials> value) { credentials_ = std::move(value); }
  void SetSecurity(std::shared_ptr<INegotiationSecurity> value) { security_ = std::move(value); }
  const std::shared_ptr<INegotiationSecurity>& Security() const { return security_; }
  // A text handed to the host once the transport has connected (ConnectEx
  // sets both); a text too long for its record fails the connect at once.
  bool HasPendingText() const { return has_pending_text_; }
  void SetHasPendingText(bool value) { has_pending_text_ = value; }
  const std::string& PendingText() const { return pending_text_; }
  void SetPendingText(std::string value) { pending_text_ = std::move(value); }
  bool AcceptAnyCertificate() const { return accept_any_certificate_; }
  void SetAcceptAnyCertificate(bool value) { accept_any_certificate_ = value; }
  // How long each host record of the sign-in may take (signin::kHostRecordWait
  // unless set); takes effect from the next connect.
  void SetSignInRecordWait(std::chrono::milliseconds wait) { sign_in_record_wait_ = wait; }
  const std::vector<uint16_t>& CoreCodes() const { return core_codes_; }
  void SetCoreCodes(std::vector<uint16_t> codes) { core_codes_ = std::move(codes); }
  // The owner's connection settings: each that holds a text reaches the host
  // as one of the client's opening texts (ConnectionSettings.h); value B is
  // the client's name.
  const Reference& CoreValueA() const { return core_value_a_; }
  void SetCoreValueA(Reference value) { core_value_a_ = std::move(value); }
  const Reference& CoreValueB() const { return core_value_b_; }
  void SetCoreValueB(Reference value) { core_value_b_ = std::move(value); }
  const Reference& CoreSettings() const { return core_settings_; }
  void SetCoreSettings(Reference value) { core_settings_ = std::move(value); }
  // Asked of the running engine each time (StateException without one): the
  // host's two identities and whether it announced encryption.
  Guid EngineIdA() const;
  Guid EngineIdB() const;
  bool EngineFlag() const;
  // What the host knows this viewer by in the current connect, to tell
  // whether an input-control holder the host announces is this viewer: the
  // number the host named it by (none before the host has named it), and the
  // session identity it opened the connection with (none before a connect).
  std::optional<int64_t> OwnHolderValue() const;
  std::optional<Guid> OwnIdentity() const;
  // The failure of the current connect, or null.
  std::exception_ptr LastError() const;

  void Initialize(IConnectionHost* host);
  // Asks the host again for its channel participants and registers those
  // present with the running engine (StateException without one).
  void RefreshHostChannels();

  // ---- Connecting and closing (the owner's thread)
  // The password is never logged.
  void Connect(const std::string& scheme, const std::string& host, int32_t port, const std::string& user,
               const std::string& password, const std::string& remoteService, const std::string& modeText,
               std::any certificate = {});
  void ConnectEx(const std::string& scheme, const std::string& host, int32_t port, const std::string& remoteService,
                 const std::string& modeText, const std::string& pendingText, std::any certificate = {},
                 std::optional<Guid> sessionId = std::nullopt);
  virtual void StartConnect();
  // Starts on a transport the caller has already connected (the responder's side).
  void StartWithTransport(std::shared_ptr<ITransport> transport);
  // Ends the connection; the engine's end then brings the state back to idle.
  void Close(bool abort, bool leave);

  // ---- Reactions (public so that each can be driven on its own)
  void OnTransportConnected();
  void OnEngineStatus(int32_t status);
  void OnEngineError(std::exception_ptr error);
  void OnEngineFailed(int32_t code);
  void OnEngineClosed(int32_t reason);
  void OnSignInFinished(const NegotiationFinishedEventArgs& args);
  void OnSignInCompleted();
  void OnSignInClosed();
  void OnSignInStopped();
  void OnSignInFailed(std::exception_ptr error);
  // The engine's notifications that go on to the host and the owner.
  void OnReadyNotice(bool second, const Reference& reference);
  void OnHostValue(bool second, const Guid& value);
  void OnWideValue(const WideIntEventArgs& args);
  void OnPeerRecord(const UIntShortObjectEventArgs& args);
  void OnValueNotice(int which, uint32_t value);
  void OnNotice();
  void OnIdOrValue(const OptionalIdEventArgs& args);
  void OnShortPair(const ShortPairEventArgs& args);
  void OnChannelValue(uint32_t value);
  void OnChunk(const ChunkHolder& chunk);

 private:
  enum class Configuration { Standard, Credential, Responder };

  void SetState(ConnectionState state);
  void CreateTransport(int32_t kind);
  void CreateSession(bool credentialMode, bool startOnOpen);
  void Configure(Configuration configuration);
  // ClientConnectionSettings.cpp
  void HandSettingsToEngine(ConnectionCore& core, Configuration configuration);
  void SubscribeEngine(ConnectionCore& core);
  void SubscribeNegotiator(AuthNegotiator& negotiator);
  void RaiseConnectFailed(std::exception_ptr error);
  void RaiseStatus(int32_t status);
  // Closes the current engine without the owner's close, so that its end
  // reports the failure already recorded.
  void CloseEngineAfterFailure();
  // Bounds the wait for the host to start the sign-in (open channel 16 and
  // send its first record) once the transport is connected; past the wait
  // the connect fails as a sign-in the host did not answer.
  void WatchSignInStart();
  void StopSignInWatch();
  void OnSignInStartOverdue();
  std::shared_ptr<AuthNegotiator> CurrentNegotiator() const;
  bool IsCheckOnlyMode() const;
  // The host's extended notifications, or null when it does not want them.
  IConnectionHostEvents* ExtendedHostEvents() const;

  TransportRegistry& registry_;
  ConnectionOptions options_;
  OwnerLogger log_;

  // Set by the owner before a connect.
  std::shared_ptr<INegotiationCredentials> credentials_;
  std::shared_ptr<INegotiationSecurity> security_;
  bool has_pending_text_ = false;
  std::string pending_text_;
  bool accept_any_certificate_ = false;
  std::chrono::milliseconds sign_in_record_wait_ = signin::kHostRecordWait;
  std::vector<uint16_t> core_codes_;
  Reference core_value_a_;
  Reference core_value_b_;
  Reference core_settings_;
  IConnectionHost* host_ = nullptr;
  std::shared_ptr<IChannelHandler> host_channel_handler_;  // guarded by mutex_ once connected
  std::shared_ptr<IChannelSource> host_channel_source_;    // guarded by mutex_ once connected
  std::atomic<int32_t> handler_channel_{0};
  std::atomic<int32_t> source_channel_{0};
  bool extended_notifications_ = false;

  // The current connect's arguments (owner's thread, before the engine starts).
  std::string scheme_;
  std::string host_name_;
  int32_t port_ = 0;
  std::string user_name_;
  std::string password_;
  std::string remote_service_;
  std::string mode_text_;
  std::any certificate_;
  std::optional<Guid> session_id_;
  std::atomic<bool> negotiate_{true};

  mutable std::mutex mutex_;
  ConnectionState state_ = ConnectionState::Idle;                      // guarded by mutex_
  std::exception_ptr error_;                                           // guarded by mutex_
  std::optional<std::string> method_name_;                             // guarded by mutex_
  std::optional<std::map<std::string, std::string>> method_parameters_;  // guarded by mutex_
  std::shared_ptr<ITransport> transport_;                              // guarded by mutex_
  std::shared_ptr<AuthNegotiator> negotiator_;                         // guarded by mutex_
  std::vector<Subscription> negotiator_subscriptions_;                 // guarded by mutex_

  mutable std::mutex close_mutex_;
  std::unique_ptr<ConnectionCore> core_;                // guarded by close_mutex_
  // The engine of the last connect once it has ended: freed on the owner's
  // thread (next connect, destructor), so that freeing it waits for its
  // worker to leave this object's reactions.
  std::unique_ptr<ConnectionCore> ended_core_;          // guarded by close_mutex_
  std::vector<Subscription> engine_subscriptions_;      // guarded by close_mutex_

  std::atomic<bool> online_{false};
  std::atomic<bool> fault_notified_{false};
  std::atomic<bool> close_called_{false};
  std::atomic<bool> connect_failed_raised_{false};
  std::atomic<bool> sign_in_completed_{false};
  std::atomic<int32_t> result_code_{0};

  // The wait for the sign-in's start, an entry of the process's timer queue:
  // scheduled on the engine's thread, cancelled by the engine's end, and
  // cancelled (waiting for it, when it is just firing) by the next watch or
  // the destructor.
  std::mutex watch_mutex_;
  TimerQueue::Id sign_in_watch_ = TimerQueue::kNone;  // guarded by watch_mutex_
};

}  // namespace korvi
