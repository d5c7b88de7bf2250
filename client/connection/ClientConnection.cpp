#include "client/connection/ClientConnection.h"

#include <condition_variable>
#include <utility>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "transports/registry/SchemeNames.h"
#include "transports/registry/TransportRegistry.h"
#include "client/signin/SignInSecurityHandover.h"
#include "foundation/core/PooledThread.h"
#include "foundation/core/TimerQueue.h"
#include "foundation/errors/ErrorText.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/logging/LogModules.h"
#include "foundation/settings/ConfigStore.h"
#include "foundation/text/AsciiCase.h"
#include "foundation/text/GuidText.h"
#include "foundation/text/StringHelpers.h"

namespace korvi {
namespace {

using log_module::kClient;
using log_module::kClientConnection;

std::exception_ptr CodeError(int32_t code) { return std::make_exception_ptr(ResultCodeTextException(code)); }

// The tasks a sign-in starts when its channel opens: the channel pump and the read task.
constexpr std::size_t kSignInTasks = 2;

}  // namespace

ClientConnection::ClientConnection(ConnectionOptions options, TransportRegistry* registry)
    : registry_(registry ? *registry : TransportRegistry::Default()),
      options_(std::move(options)),
      log_(NetClientLog(), this) {
  log_.Debug(kClient, "created");
}

ClientConnection::~ClientConnection() {
  {
    TimerQueue::Id watch = TimerQueue::kNone;
    {
      std::lock_guard lock(watch_mutex_);
      watch = std::exchange(sign_in_watch_, TimerQueue::kNone);
    }
    // A watch that has just fired finishes before the connection goes.
    TimerQueue::Shared().Cancel(watch);
  }
  // The engine first: deleting it joins its worker, so no reaction of it
  // runs once this returns. Then the negotiator, which joins its read task.
  std::unique_ptr<ConnectionCore> core;
  std::unique_ptr<ConnectionCore> ended;
  std::vector<Subscription> engineSubscriptions;
  {
    std::lock_guard lock(close_mutex_);
    core = std::move(core_);
    ended = std::move(ended_core_);
    engineSubscriptions = std::move(engine_subscriptions_);
  }
  engineSubscriptions.clear();
  core.reset();
  ended.reset();
  std::shared_ptr<AuthNegotiator> negotiator;
  std::vector<Subscription> negotiatorSubscriptions;
  {
    std::lock_guard lock(mutex_);
    negotiator = std::move(negotiator_);
    negotiatorSubscriptions = std::move(negotiator_subscriptions_);
  }
  negotiatorSubscriptions.clear();
  // A raise of the read task may have taken its subscribers before they were
  // cleared, and another owner may keep the negotiator (the read task itself
  // holds it while it answers): the task is ended and waited for here, so
  // none of its calls reaches this connection once it is gone.
  if (negotiator) negotiator->EndReading();
}

ConnectionState ClientConnection::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::exception_ptr ClientConnection::LastError() const {
  std::lock_guard lock(mutex_);
  return error_;
}

void ClientConnection::SetState(ConnectionState state) {
  std::lock_guard lock(mutex_);
  if (state_ == state) return;
  if (!IsSensibleTransition(state_, state)) {
    log_.Info(kClient, "state {0} ignored in state {1}", static_cast<int32_t>(state), static_cast<int32_t>(state_));
    return;
  }
  state_ = state;
  log_.Debug(kClient, "state {0}", static_cast<int32_t>(state));
}

void ClientConnection::Initialize(IConnectionHost* host) {
  auto handler = host ? host->ChannelHandler() : nullptr;
  auto source = host ? host->ChannelSource() : nullptr;
  log_.Debug(kClient, "initialized: handler channel {0}, source channel {1}", handler ? handler->Channel() : 0,
             source ? source->Channel() : 0);
  host_ = host;
  handler_channel_ = handler ? handler->Channel() : 0;
  source_channel_ = source ? source->Channel() : 0;
  {
    std::lock_guard lock(mutex_);
    host_channel_handler_ = std::move(handler);
    host_channel_source_ = std::move(source);
  }
  extended_notifications_ = host && host->WantsExtendedNotifications();
}

void ClientConnection::RefreshHostChannels() {
  log_.Debug(kClient, "refreshing the host's channels: handler channel {0}, source channel {1}",
             handler_channel_.load(), source_channel_.load());
  if (!host_) return;
  auto handler = host_->ChannelHandler();
  auto source = host_->ChannelSource();
  handler_channel_ = handler ? handler->Channel() : 0;
  source_channel_ = source ? source->Channel() : 0;
  {
    std::lock_guard lock(mutex_);
    host_channel_handler_ = handler;
    host_channel_source_ = source;
  }
  std::lock_guard lock(close_mutex_);
  if (!core_) throw StateException("The connection has no running engine.");
  if (handler) core_->RegisterChannelHandler(std::move(handler));
  if (source) core_->RegisterChannel(std::move(source));
}

Guid ClientConnection::EngineIdA() const {
  std::lock_guard lock(close_mutex_);
  if (!core_) throw StateException("The connection has no running engine.");
  return core_->HostId1();
}

Guid ClientConnection::EngineIdB() const {
  std::lock_guard lock(close_mutex_);
  if (!core_) throw StateException("The connection has no running engine.");
  return core_->HostId2();
}

std::optional<int64_t> ClientConnection::OwnHolderValue() const {
  std::lock_guard lock(close_mutex_);
  return core_ ? core_->ReceivedPeerNumber() : std::nullopt;
}

std::optional<Guid> ClientConnection::OwnIdentity() const {
  std::lock_guard lock(close_mutex_);
  // The empty identity names no one: the engine refuses to open with it.
  if (!core_ || core_->SessionId().IsEmpty()) return std::nullopt;
  return core_->SessionId();
}

bool ClientConnection::EngineFlag() const {
  std::lock_guard lock(close_mutex_);
  if (!core_) throw StateException("The connection has no running engine.");
  return core_->EncryptionAnnounced();
}

void ClientConnection::Connect(const std::string& scheme, const std::string& host, int32_t port,
                               const std::string& user, const std::string& password, const std::string& remoteService,
                               const std::string& modeText, std::any certificate) {
  log_.Info(kClient, "connect {0}://{1}:{2} as {3}, service {4}, mode {5}", scheme, host, port, user, remoteService,
            modeText);
  scheme_ = scheme;
  host_name_ = host;
  port_ = port;
  user_name_ = user;
  password_ = password;
  remote_service_ = remoteService;
  mode_text_ = modeText;
  certificate_ = std::move(certificate);
  StartConnect();
}

void ClientConnection::ConnectEx(const std::string& scheme, const std::string& host, int32_t port,
                                 const std::string& remoteService, const std::string& modeText,
                                 const std::string& pendingText, std::any certificate, std::optional<Guid> sessionId) {
  log_.Info(kClient, "connect {0}://{1}:{2}, service {3}, mode {4}", scheme, host, port, remoteService, modeText);
  scheme_ = scheme;
  host_name_ = host;
  port_ = port;
  remote_service_ = remoteService;
  mode_text_ = modeText;
  certificate_ = std::move(certificate);
  session_id_ = sessionId;
  has_pending_text_ = true;
  pending_text_ = pendingText;
  StartConnect();
}

void ClientConnection::StartConnect() {
  log_.Debug(kClient, "starting the connect");
  std::unique_ptr<ConnectionCore> ended;
  {
    std::lock_guard lock(close_mutex_);
    if (core_) throw StateException("A connect is already running on this connection.");
    ended = std::move(ended_core_);
  }
  ended.reset();
  const int32_t kind = SchemeNames::ParseScheme(scheme_);
  // Everything the last connect left behind is cleared, so this connect's
  // failure is reported as a failure and not as the owner's close.
  online_ = false;
  fault_notified_ = false;
  close_called_ = false;
  connect_failed_raised_ = false;
  sign_in_completed_ = false;
  result_code_ = 0;
  // Every kind signs in: kind 5 has no transport of its own that could vouch
  // for the host, so it is not let in without one.
  negotiate_ = true;
  RaiseStatus(connection_status::kStarting);
  {
    std::lock_guard lock(mutex_);
    error_ = nullptr;
    method_name_.reset();
    method_parameters_.reset();
  }
  SetState(ConnectionState::Connecting);
  try {
    CreateTransport(kind);
    const std::string service = ascii::ToUpper(remote_service_);
    const Configuration configuration =
        service == connection_names::kCredentialService ? Configuration::Credential : Configuration::Standard;
    Configure(configuration);
    // Every road's negotiator knows the transport: its protection check (the
    // special user's secret goes only over TLS or wss) reads the kind.
    {
      std::shared_ptr<ITransport> current;
      {
        std::lock_guard lock(mutex_);
        current = transport_;
      }
      CurrentNegotiator()->SetTransport(std::move(current));
    }
    RaiseStatus(connection_status::kTransportCreated);
    std::shared_ptr<ITransport> transport;
    {
      std::lock_guard lock(mutex_);
      transport = transport_;
    }
    {
      std::lock_guard lock(close_mutex_);
      core_->Start(transport, static_cast<TransportKind>(kind), host_name_, port_, certificate_);
    }
    // While the transport connects, the sign-in's outgoing side and the
    // threads of the sign-in's channel pump and read task are made here,
    // rather than on the engine's thread when the channel opens.
    if (negotiate_ || configuration != Configuration::Standard) {
      CurrentNegotiator()->PrepareOutgoing();
      PooledThread::Prestart(kSignInTasks);
    }
  } catch (...) {
    std::unique_ptr<ConnectionCore> core;
    std::shared_ptr<AuthNegotiator> negotiator;
    {
      std::lock_guard lock(close_mutex_);
      engine_subscriptions_.clear();
      core = std::move(core_);
    }
    {
      std::lock_guard lock(mutex_);
      negotiator_subscriptions_.clear();
      negotiator = std::move(negotiator_);
      transport_.reset();
      state_ = ConnectionState::Idle;
    }
    throw;
  }
}

void ClientConnection::StartWithTransport(std::shared_ptr<ITransport> transport) {
  {
    std::lock_guard lock(close_mutex_);
    if (core_) throw StateException("A connect is already running on this connection.");
  }
  online_ = false;
  fault_notified_ = false;
  close_called_ = false;
  connect_failed_raised_ = false;
  sign_in_completed_ = false;
  negotiate_ = true;
  {
    std::lock_guard lock(mutex_);
    transport_ = transport;
    error_ = nullptr;
  }
  Configure(Configuration::Responder);
  CurrentNegotiator()->SetTransport(transport);
  RaiseStatus(connection_status::kTransportCreated);
  std::lock_guard lock(close_mutex_);
  core_->AttachTransport(std::move(transport));
}

void ClientConnection::Close(bool abort, bool leave) {
  log_.Debug(kClient, "close, abort {0}, leave {1}", abort, leave);
  close_called_ = true;
  ConnectionCore* core = nullptr;
  {
    std::lock_guard lock(close_mutex_);
    core = core_.get();
    // The engine's call is made outside the lock; the core stays alive
    // until its end notification takes it, which this close brings about.
    if (core && !abort && leave) core->PrepareClose();
    if (core) core->Close(abort ? kAbortCloseReason : 0);
  }
}

void ClientConnection::CreateTransport(int32_t kind) {
  log_.Debug(kClient, "creating the transport of kind {0}", kind);
  std::shared_ptr<ITransport> transport = registry_.CreateTransport(kind);
  if (!transport) throw OperationException();
  transport->SetAcceptAnyCertificate(accept_any_certificate_);
  std::lock_guard lock(mutex_);
  transport_ = std::move(transport);
}

void ClientConnection::CreateSession(bool credentialMode, bool startOnOpen) {
  log_.Debug(kClient, "creating the session: credential mode {0}, start on open {1}", credentialMode, startOnOpen);
  auto core = ConnectionCore::Create(startOnOpen ? 1 : 0, options_);
  SubscribeEngine(*core);
  auto negotiator = std::make_shared<AuthNegotiator>(startOnOpen, credentialMode, credentials_, security_,
                                                     host_ ? host_->SessionKind() : 0,
                                                     host_ ? host_->ConnectArgument() : std::string());
  negotiator->SetHostRecordWait(sign_in_record_wait_);
  SubscribeNegotiator(*negotiator);
  // The last connect's negotiator goes outside the lock: its end joins its read task.
  std::shared_ptr<AuthNegotiator> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(negotiator_, std::move(negotiator));
  }
  previous.reset();
  std::lock_guard lock(close_mutex_);
  core_ = std::move(core);
}

void ClientConnection::Configure(Configuration configuration) {
  const bool credential = configuration == Configuration::Credential;
  const bool responder = configuration == Configuration::Responder;
  // A pending text the engine could not send would fail the connect after
  // the transport connected; it is refused before anything is made.
  if (has_pending_text_) ConnectionCore::RefusePendingTextTooLong(pending_text_);
  CreateSession(credential, responder);
  std::lock_guard lock(close_mutex_);
  ConnectionCore& core = *core_;
  core.SetSessionText(remote_service_);
  if (!responder) core.SetSessionExtraText(mode_text_);
  core.SetSessionId(session_id_ ? *session_id_ : ConfigStore::InstallationId());
  if (!responder && !core_codes_.empty()) core.SetOpeningObject(core_codes_);
  HandSettingsToEngine(core, configuration);
  const std::shared_ptr<AuthNegotiator> negotiator = CurrentNegotiator();
  if (negotiate_ || configuration != Configuration::Standard) {
    core.RegisterChannelHandler(negotiator);
    core.RegisterChannel(negotiator);
  }
  if (negotiate_ && configuration == Configuration::Standard) {
    negotiator->SetUserName(user_name_);
    negotiator->SetPassword(password_);
  }
  if (!responder) {
    std::shared_ptr<IChannelHandler> handler;
    std::shared_ptr<IChannelSource> source;
    {
      std::lock_guard stateLock(mutex_);
      handler = host_channel_handler_;
      source = host_channel_source_;
    }
    if (handler) core.RegisterChannelHandler(std::move(handler));
    if (source) core.RegisterChannel(std::move(source));
  }
}

void ClientConnection::SubscribeNegotiator(AuthNegotiator& negotiator) {
  std::vector<Subscription> subs;
  subs.push_back(negotiator.Stopped.Subscribe([this](const NoArgs&) { OnSignInStopped(); }));
  subs.push_back(negotiator.Closed.Subscribe([this](const NoArgs&) { OnSignInClosed(); }));
  subs.push_back(negotiator.Completed.Subscribe([this](const NoArgs&) { OnSignInCompleted(); }));
  subs.push_back(
      negotiator.Finished.Subscribe([this](const NegotiationFinishedEventArgs& a) { OnSignInFinished(a); }));
  subs.push_back(negotiator.Failed.Subscribe([this](const NegotiationFailedEventArgs& a) { OnSignInFailed(a.Error); }));
  std::lock_guard lock(mutex_);
  std::swap(negotiator_subscriptions_, subs);
}

std::shared_ptr<AuthNegotiator> ClientConnection::CurrentNegotiator() const {
  std::lock_guard lock(mutex_);
  return negotiator_;
}

bool ClientConnection::IsCheckOnlyMode() const {
  return StringHelpers::EqualsIgnoreCase(mode_text_, connection_names::kCheckOnlyMode);
}

void ClientConnection::RaiseStatus(int32_t status) {
  StatusChanged.RaiseWith([&] { return ConnectionStatusArgs(status); });
}

// ---- Reactions to the engine

void ClientConnection::OnTransportConnected() {
  log_.Debug(kClient, "transport connected");
  SetState(ConnectionState::SigningIn);
  RaiseStatus(connection_status::kSigningIn);
  if (has_pending_text_ && !pending_text_.empty()) {
    std::lock_guard lock(close_mutex_);
    if (core_) core_->SubmitPendingText(pending_text_);
  }
  if (IsCheckOnlyMode()) {
    {
      // The host is told why the connection ends, not only that it ends.
      std::lock_guard lock(close_mutex_);
      if (core_) core_->Abort(result_code::kFailedWhileSigningIn);
    }
    const std::exception_ptr error = CodeError(result_code::kFailedWhileSigningIn);
    {
      std::lock_guard lock(mutex_);
      error_ = error;
    }
    SetState(ConnectionState::Failed);
    RaiseConnectFailed(error);
    return;
  }
  // With a sign-in, the negotiator starts when the peer opens its channel,
  // which the host must do within the sign-in's wait.
  if (negotiate_) {
    WatchSignInStart();
    return;
  }
  online_ = true;
  SetState(ConnectionState::Online);
  Connected.Raise(EmptyEventArgs{});
}

void ClientConnection::WatchSignInStart() {
  const std::chrono::milliseconds wait = sign_in_record_wait_;
  TimerQueue::Id previous = TimerQueue::kNone;
  {
    std::lock_guard lock(watch_mutex_);
    previous = std::exchange(sign_in_watch_, TimerQueue::Shared().Schedule(TimerQueue::Clock::now() + wait, [this] {
      OnSignInStartOverdue();
    }));
  }
  // The previous watch never fires now; one just firing ends first, after the lock.
  TimerQueue::Shared().Cancel(previous);
}

void ClientConnection::StopSignInWatch() {
  std::lock_guard lock(watch_mutex_);
  // Not waiting: a watch that is just firing finds the sign-in started and does nothing.
  TimerQueue::Shared().Cancel(std::exchange(sign_in_watch_, TimerQueue::kNone), TimerQueue::Wait::NoWait);
}

void ClientConnection::OnSignInStartOverdue() {
  const std::shared_ptr<AuthNegotiator> negotiator = CurrentNegotiator();
  if (State() != ConnectionState::SigningIn || (negotiator && negotiator->ReadStarted())) return;
  log_.Warning(kClient, "the host did not start the sign-in within {0} ms", sign_in_record_wait_.count());
  {
    std::lock_guard lock(mutex_);
    if (!error_)
      error_ = std::make_exception_ptr(ResultCodeException(signin::kHostRecordWaitCode, signin::kHostDidNotAnswerText));
  }
  SetState(ConnectionState::Failed);
  CloseEngineAfterFailure();
}

void ClientConnection::OnEngineStatus(int32_t status) {
  log_.Debug(kClient, "status {0}", status);
  RaiseStatus(status);
}

void ClientConnection::OnEngineError(std::exception_ptr error) {
  log_.Info(kClient, "engine failure: {0}", ErrorText(error));
  if (online_) {
    Error.RaiseWith([&] { return ConnectionEventArgs(error); });
  } else {
    fault_notified_ = true;
    // A failure already recorded (a refused sign-in that closed the engine)
    // is the cause; the engine's own failure after it is only its echo.
    std::exception_ptr recorded;
    {
      std::lock_guard lock(mutex_);
      recorded = error_;
    }
    RaiseConnectFailed(recorded ? recorded : error);
  }
  SetState(ConnectionState::Faulted);
  // The engine only drops what arrives after a failed block; the link is of
  // no more use, and a peer must not hold it open by sending on.
  std::lock_guard lock(close_mutex_);
  if (core_) core_->Close(1);
}

void ClientConnection::OnEngineFailed(int32_t code) {
  log_.Info(kClient, "engine failure code {0:#x}", static_cast<uint32_t>(code));
  if (online_) {
    Error.RaiseWith([&] {
      return ConnectionEventArgs(code == result_code::kAccessDenied
                                     ? std::make_exception_ptr(AccessFailedException(code))
                                     : CodeError(code));
    });
    return;
  }
  const std::exception_ptr error =
      (code == result_code::kConnectionFailed || code == result_code::kAccessDenied)
          ? std::make_exception_ptr(ConnectFailedException(code))
          : CodeError(code);
  {
    std::lock_guard lock(mutex_);
    error_ = error;
  }
  SetState(ConnectionState::Failed);
}

void ClientConnection::OnEngineClosed(int32_t reason) {
  log_.Debug(kClient, "engine closed with {0:#x}", static_cast<uint32_t>(reason));
  StopSignInWatch();
  std::unique_ptr<ConnectionCore> previous;
  std::vector<Subscription> engineSubscriptions;
  {
    std::lock_guard lock(close_mutex_);
    previous = std::exchange(ended_core_, std::move(core_));
    engineSubscriptions = std::move(engine_subscriptions_);
  }
  previous.reset();
  std::shared_ptr<ITransport> transport;
  ConnectionState state;
  {
    std::lock_guard lock(mutex_);
    transport = std::move(transport_);
    state = state_;
  }
  try {
    if (transport) transport->Disconnect(0);
  } catch (...) {
    log_.Debug(kClient, "the transport failed while disconnecting");
  }
  // What to report is decided first and the state goes back to idle before
  // anything is raised, so that an owner connecting again from the event
  // finds the connection idle and no late change overwrites its new state.
  enum class Report { Nothing, Disconnected, Failure, FailureMidSignIn } report = Report::Nothing;
  if (!fault_notified_) {
    if (close_called_) {
      report = Report::Disconnected;
    } else if (state == ConnectionState::Failed || (state == ConnectionState::Connecting && IsCheckOnlyMode())) {
      report = Report::Failure;
    } else if (state == ConnectionState::SigningIn || state == ConnectionState::SignInDone) {
      // The host went away before the sign-in ended: a failed connect, not a
      // disconnect of a connection that was never usable.
      report = Report::FailureMidSignIn;
    } else {
      report = Report::Disconnected;
    }
  }
  if (report == Report::FailureMidSignIn) {
    SetState(ConnectionState::Failed);
    log_.Info(kClient, "the host ended the connection during the sign-in");
  }
  std::exception_ptr failure;
  if (report == Report::Failure || report == Report::FailureMidSignIn) {
    std::lock_guard lock(mutex_);
    if (!error_) {
      error_ = report == Report::Failure ? CodeError(reason)
                                         : std::make_exception_ptr(ConnectFailedException(
                                               reason != 0 ? reason : result_code::kConnectionFailed));
    }
    failure = error_;
  }
  SetState(ConnectionState::Idle);
  engineSubscriptions.clear();
  if (report == Report::Disconnected) Disconnected.RaiseWith([&] { return ConnectionClosedArgs(reason); });
  if (failure) RaiseConnectFailed(failure);
}

void ClientConnection::RaiseConnectFailed(std::exception_ptr error) {
  if (!ConnectFailed.HasSubscribers()) return;
  if (connect_failed_raised_.exchange(true)) return;
  std::optional<std::string> method;
  Reference parameters;
  {
    std::lock_guard lock(mutex_);
    method = method_name_;
    if (method_parameters_) parameters = *method_parameters_;
  }
  ConnectFailed.Raise(ConnectionEventArgs(std::move(error), std::move(method), std::move(parameters)));
}

void ClientConnection::CloseEngineAfterFailure() {
  std::lock_guard lock(close_mutex_);
  if (core_) core_->Close(0);
}

// ---- Reactions to the negotiator

void ClientConnection::OnSignInFinished(const NegotiationFinishedEventArgs& args) {
  log_.Debug(kClient, "sign-in finished with {0:#x}", static_cast<uint32_t>(args.ResultCode));
  sign_in_completed_ = false;
  result_code_ = args.ResultCode;
  {
    std::lock_guard lock(mutex_);
    method_name_ = args.MethodName;
    method_parameters_ = args.Parameters;
  }
  SetState(ConnectionState::SignInDone);
  if (const auto negotiator = CurrentNegotiator()) negotiator->StopNegotiation();
}

void ClientConnection::OnSignInCompleted() {
  log_.Debug(kClient, "sign-in completed");
  // A hand-over that fails (no keys) fails the sign-in through its reader,
  // before the sign-in counts as completed.
  if (security_) {
    std::lock_guard lock(close_mutex_);
    if (core_) SetChannelSecurity(*core_, *security_);
  }
  sign_in_completed_ = true;
  SetState(ConnectionState::SignInDone);
  if (const auto negotiator = CurrentNegotiator()) negotiator->StopNegotiation();
}

void ClientConnection::OnSignInClosed() {
  log_.Debug(kClient | kClientConnection, "sign-in channel closed");
  if (!security_) return;
  std::lock_guard lock(close_mutex_);
  if (core_) core_->SignInChannelClosed();
}

void ClientConnection::OnSignInStopped() {
  log_.Debug(kClient | kClientConnection, "sign-in stopped");
  if (sign_in_completed_) {
    if (State() == ConnectionState::Failed || State() == ConnectionState::Faulted) {
      log_.Info(kClient, "sign-in completed after the connect had failed");
      // The failure is reported when the engine has ended, which it must not wait for the host to do.
      CloseEngineAfterFailure();
      return;
    }
    // The sign-in is over: its channel is closed towards the host before the
    // connection counts as usable.
    if (const auto negotiator = CurrentNegotiator()) negotiator->CloseChannel();
    online_ = true;
    SetState(ConnectionState::Online);
    Connected.Raise(EmptyEventArgs{});
    return;
  }
  bool recorded = false;
  {
    std::lock_guard lock(mutex_);
    if (!error_) {
      const int32_t code = result_code_ != 0 ? result_code_.load() : result_code::kConnectionFailed;
      error_ = std::make_exception_ptr(ConnectFailedException(code));
      recorded = true;
    }
  }
  if (recorded) SetState(ConnectionState::Failed);
  CloseEngineAfterFailure();
}

void ClientConnection::OnSignInFailed(std::exception_ptr error) {
  log_.Info(kClient, "sign-in failed: {0}", ErrorText(error));
  {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  SetState(ConnectionState::Failed);
  if (const auto negotiator = CurrentNegotiator()) negotiator->StopNegotiation();
}

}  // namespace korvi
