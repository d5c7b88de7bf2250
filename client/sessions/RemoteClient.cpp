/*
 * Runs one client session over a ClientConnection: it keeps the connect record, turns the
 * connection's events and channel callbacks into events of its own, and carries the bytes of one
 * receive and one send channel. Incoming data passes through ReceiveRole into a pipe that is read
 * through ReceiveStream. Outgoing data is written to the compressor from SendStream, whose output
 * pipe SendRole hands to the connection. Commands go out through the attached sender and are
 * dropped with a warning when there is none. The session is ready once both the session signal and
 * the service signal have come, in either order.
 */
#include "client/sessions/RemoteClient.h"

#include <fmt/format.h>
#include <zlib.h>

#include <limits>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "client/sessions/ChannelDeflateStream.h"
#include "client/sessions/RemoteClientWire.h"
#include "client/sessions/SessionChoices.h"
#include "client/signin/ServiceNameCodes.h"
#include "client/signin/ZlibChannelStreams.h"
#include "transports/registry/ConnectDefaults.h"
#include "foundation/core/KorviError.h"
#include "foundation/errors/ErrorText.h"
#include "foundation/logging/LogModules.h"
#include "foundation/text/GuidText.h"

namespace korvi {
namespace {

using log_module::kCertificates;
using log_module::kClient;
namespace choice = session_choice;
namespace wire = remote_client_wire;

// One process-wide object shared by every client, set and read from any thread.
template <typename T>
class SharedSlot {
 public:
  // The caller gets a reference of its own, so the object it fetched stays alive even if another
  // thread calls Set right afterwards.
  std::shared_ptr<T> Get() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // The replaced object may lose its last reference inside the assignment, while mutex_ is held.
  // Its destructor must therefore not use this same slot, since a thread cannot lock a std::mutex
  // it already holds.
  void Set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<T> value_;  // guarded by mutex_
};

// The type is the key: each T has its own function-local static, so the option provider, the
// security factory and the service directory share neither a slot nor a lock. The language makes
// the first call's initialization thread-safe.
template <typename T>
SharedSlot<T>& SlotOf() {
  static SharedSlot<T> slot;
  return slot;
}

// The connection's option list from the provider: a list of 16-bit values or nothing.
std::vector<uint16_t> OptionListOf(IOptionListProvider& provider) {
  // An empty reference counts as an empty list, but a wrong type is an error: the pointer form of
  // any_cast matches the exact type and gives null otherwise, so a std::vector<int> ends in
  // InvalidCastError.
  const Reference list = provider.OptionList();
  if (!list.has_value()) return {};
  if (const auto* values = std::any_cast<std::vector<uint16_t>>(&list)) return *values;
  throw InvalidCastError("the option provider's list is not a list of 16-bit values");
}

// What every connect records of the connection it starts; the caller adds what only it knows.
ConnectParameters ConnectRecord(const std::string& scheme, int32_t port, const std::string& target,
                                const std::string& host, const std::string& modeText, uint8_t receiveChannel,
                                uint8_t sendChannel, int32_t channelOption,
                                const std::optional<PinnedCertificate>& certificate) {
  ConnectParameters p;
  p.Scheme = scheme;
  p.Port = port;
  p.Host = host;
  p.RemoteService = target;
  p.ModeText = modeText;
  p.ReceiveChannel = receiveChannel;
  p.SendChannel = sendChannel;
  p.ChannelOption = channelOption;
  // The proposal counts as accepted from the start. OnChannelOption writes this field again only
  // for a peer value equal to the proposal, and throws for a different one.
  p.AcceptedChannelOption = channelOption;
  p.Certificate = certificate;
  return p;
}

// The pinned certificate as the connection takes it: empty when there is none.
std::any PinnedOrEmpty(const std::optional<PinnedCertificate>& certificate) {
  // The std::any holds the certificate itself and not the optional, so the receiver has one
  // emptiness test to make, has_value().
  std::any pinned;
  if (certificate) pinned = *certificate;
  return pinned;
}

// A receiving decompressor never stops a long session: the caller's reads
// pace it, so its output needs no bound of its own.
constexpr uint64_t kUnboundedInflate = std::numeric_limits<uint64_t>::max();

}  // namespace

// The two channel roles as separate objects: both interfaces ask for a
// channel number, and the client's two numbers differ.
class RemoteClient::ReceiveRole final : public IChannelHandler {
 public:
  explicit ReceiveRole(RemoteClient& client) : client_(client) {}
  // The number is looked up on each call and not stored, because in service mode MarkSessionReady
  // replaces both channel numbers after the roles exist.
  uint8_t Channel() const override { return client_.ReceiveChannel(); }
  void AttachSender(std::shared_ptr<IChannelSender> sender) override { client_.AttachSender(std::move(sender)); }
  void Receive(std::span<const uint8_t> data) override { client_.Receive(data); }
  void OnChannelOpened(const ChannelOpenMessage& record) override { client_.OnChannelOpened(record); }
  void OnChannelValue(const ChannelRecord1& record) override { client_.OnChannelOption(record.value); }
  void OnChannelStopped() override { client_.StopReceiving(); }
  void OnChannelSignal() override { client_.log_.Debug(kClient, "channel {0} signalled", client_.ReceiveChannel()); }

 private:
  RemoteClient& client_;
};

// The connection's view of the outgoing side. GetStream hands over the pipe with the compressed
// bytes, not the compressor that callers write to. Like ReceiveRole it holds a plain reference, so
// it must not be used once the client is gone.
class RemoteClient::SendRole final : public IChannelSource {
 public:
  explicit SendRole(RemoteClient& client) : client_(client) {}
  uint8_t Channel() const override { return client_.SendChannel(); }
  void Open(std::shared_ptr<IChannelSender> sender, int32_t value) override { client_.Open(std::move(sender), value); }
  std::shared_ptr<Stream> GetStream() override { return client_.GetStream(); }
  void OnChannelClosed() override { client_.CloseChannel(); }

 private:
  RemoteClient& client_;
};

// ---- Statics

std::shared_ptr<IOptionListProvider> RemoteClient::OptionProvider() { return SlotOf<IOptionListProvider>().Get(); }
// A client reads this slot once, in its constructor, which throws without a provider. Replacing
// the provider leaves existing clients as they are until ApplyOptionList is called on them.
void RemoteClient::SetOptionProvider(std::shared_ptr<IOptionListProvider> provider) {
  SlotOf<IOptionListProvider>().Set(std::move(provider));
}
std::shared_ptr<INegotiationSecurityFactory> RemoteClient::SecurityProvider() {
  return SlotOf<INegotiationSecurityFactory>().Get();
}
// The factory matters only to clients constructed without a security object, and has to be set
// before they are.
void RemoteClient::SetSecurityProvider(std::shared_ptr<INegotiationSecurityFactory> provider) {
  SlotOf<INegotiationSecurityFactory>().Set(std::move(provider));
}
std::shared_ptr<IServiceDirectory> RemoteClient::ServiceDirectory() { return SlotOf<IServiceDirectory>().Get(); }
// SelectService reads this slot on each call in service mode, so a new directory takes effect at
// the next selection. With none set, every selection in that mode fails.
void RemoteClient::SetServiceDirectory(std::shared_ptr<IServiceDirectory> directory) {
  SlotOf<IServiceDirectory>().Set(std::move(directory));
}

// ---- Construction

RemoteClient::RemoteClient(bool serviceMode, std::shared_ptr<INegotiationSecurity> security,
                           bool proposeChannelOption, bool autoClose, ConnectionOptions options,
                           TransportRegistry* registry)
    : log_(NetClientLog(), this) {
  log_.Debug(kClient, "created: service mode {0}, security object {1}, propose channel option {2}, auto close {3}",
             serviceMode, security ? choice::kSecurityGiven : choice::kSecurityNotGiven, proposeChannelOption,
             autoClose);
  service_mode_ = serviceMode;
  propose_channel_option_ = proposeChannelOption;
  auto_close_ = autoClose;
  // An object given by the caller wins. The second check below covers both a missing factory and
  // one that returned nothing.
  if (!security) {
    if (const auto factory = SecurityProvider()) security = factory->Create();
  }
  if (!security) {
    log_.Error("no security object");
    throw ClientException(std::string(choice::kNoSecurityObject), true);
  }
  security_ = std::move(security);
  const auto provider = OptionProvider();
  if (!provider) {
    log_.Error("no option provider");
    throw ClientException(std::string(choice::kNoOptionProvider), true);
  }
  // Both roles exist before the connection does, because ChannelHandler and ChannelSource give it
  // bare pointers to them.
  receive_role_ = std::make_unique<ReceiveRole>(*this);
  send_role_ = std::make_unique<SendRole>(*this);
  connection_ = std::make_unique<ClientConnection>(std::move(options), registry);
  // Subscribing comes before any connect can start, so even the first status or failure finds its
  // handler.
  SubscribeConnection();
  // A list of the wrong type throws here, and then no client comes into being.
  connection_->SetCoreCodes(OptionListOf(*provider));
}

// Takes things down in order of dependence: event handlers, connection, receive pipe, send side.
// The streams are moved out under their locks and closed after the locks are released, so no close
// runs with a mutex held.
RemoteClient::~RemoteClient() {
  // The connection first: its end joins the engine and the sign-in, so none
  // of their callbacks reaches this client once it is gone. The member keeps
  // pointing at it meanwhile, so a callback still running finds it.
  subscriptions_.clear();
  // unique_ptr::reset() would null the member before destroying the object, and a callback still
  // running would then dereference null. Deleting through get() keeps the pointer in place, and
  // the release() that follows prevents a second delete.
  delete connection_.get();
  (void)connection_.release();
  std::shared_ptr<BlockingPipeStream> receivePipe;
  {
    std::lock_guard lock(receive_mutex_);
    receivePipe = std::move(receive_pipe_);
    receive_stream_.reset();
  }
  if (receivePipe) receivePipe->Close();
  std::shared_ptr<BlockingPipeStream> sendPipe;
  std::shared_ptr<Stream> sendStream;
  {
    std::lock_guard lock(send_mutex_);
    sendPipe = std::move(send_pipe_);
    sendStream = std::move(send_stream_);
  }
  // The compressor writes into the pipe, so it is closed while its target is still open.
  if (sendStream) sendStream->Close();
  if (sendPipe) sendPipe->Close();
}

void RemoteClient::ApplyOptionList(IOptionListProvider& provider) { connection_->SetCoreCodes(OptionListOf(provider)); }

// The handlers capture this, so their subscriptions are kept and are cleared first in the
// destructor. A handler with work of its own does that work before raising the client's event, so
// listeners find the state already updated.
void RemoteClient::SubscribeConnection() {
  ClientConnection& c = *connection_;
  subscriptions_.push_back(c.StatusChanged.Subscribe([this](const ConnectionStatusArgs& a) {
    log_.Debug(kClient, "status {0}", a.Value);
    StatusChanged.RaiseWith([&] { return ConnectionStatusArgs(a.Value); });
  }));
  subscriptions_.push_back(c.Connected.Subscribe([this](const EmptyEventArgs&) {
    log_.Debug(kClient, "connected");
    // The peer's ready signals may have come first: a ready client stays ready.
    int32_t state = state_.load();
    // From kConnecting the exchange stores kConnected and the events below follow. From kReady the
    // state stays but the events still follow. From kConnected the handler returns, so a repeated
    // signal raises nothing. A failed weak exchange reloads state, and the cases are tested again.
    do {
      if (state == kConnected) return;
      if (state == kReady) break;
    } while (!state_.compare_exchange_weak(state, kConnected));
    // The start step of state 2.
    if (!service_mode_ && !extended_connect_) Notice2.Raise(EmptyEventArgs{});
    StateConnected.Raise(EmptyEventArgs{});
  }));
  // A failed connect is the connection's only report of it, so it ends the session.
  subscriptions_.push_back(c.ConnectFailed.Subscribe([this](const ConnectionEventArgs& a) {
    log_.Info(kClient, "connect failed: {0}", ErrorText(a.Error));
    RaiseFailed(a.Error);
  }));
  subscriptions_.push_back(c.Error.Subscribe([this](const ConnectionEventArgs& a) {
    log_.Info(kClient, "connection error: {0}", ErrorText(a.Error));
    Error.RaiseWith([&] { return ConnectionEventArgs(a.Error); });
  }));
  subscriptions_.push_back(c.Disconnected.Subscribe([this](const ConnectionClosedArgs& a) {
    log_.Debug(kClient, "disconnected with {0:#x}", static_cast<uint32_t>(a.Value));
    CloseReceiving();
    CompleteSending();
    // Set before the event is raised: a listener may start a new connect from its handler, and the
    // kConnecting stored by that connect must not be overwritten by this kIdle.
    state_ = kIdle;
    Disconnected.RaiseWith([&] { return ConnectionClosedArgs(a.Value); });
  }));
  subscriptions_.push_back(c.SessionInfo.Subscribe([this](const SessionInfoArgs& a) {
    const SessionInfoEventArgs info(a.hostId1, a.hostId2, a.hostText1, a.hostText2, a.peerVersion,
                                    a.connectResultInfo, a.connectResultKind);
    ConnectDetails details;
    // Details already stored are the base that FillDetails works on, such as the host name put
    // there by ConnectFromDescriptor. The local copy lets the log line below read them without
    // parameters_mutex_.
    UpdateParameters([&](ConnectParameters& p) {
      if (p.Details) details = *p.Details;
      FillDetails(details, info);
      p.Details = details;
    });
    log_.Debug(kClient, "session {0} / {1}, code {2}, host {3}", details.IdBText, details.IdAText, details.Code,
               details.HostName);
  }));
  subscriptions_.push_back(c.SessionEstablished.Subscribe([this](const SessionEstablishedArgs& a) {
    // The answer goes out before listeners are told, so whatever they send from their handlers
    // comes after it.
    if (answer_notices_) {
      if (const auto sender = SenderFor("answer notice"))
        wire::Notice(*sender, SendChannel(), choice::kAnswerNoticeCode, 0, choice::kDefaultHostName);
    }
    SessionEstablished.Raise(a);
  }));
  subscriptions_.push_back(c.ChannelValueReceived.Subscribe([this](const ConnectionChannelValueArgs& a) {
    ChannelValueReceived.Raise(a);
  }));
  subscriptions_.push_back(
      c.SessionEstablishedEx.Subscribe([this](const SessionEstablishedArgs& a) { SessionEstablishedEx.Raise(a); }));
  subscriptions_.push_back(
      c.IdOrValueReceived.Subscribe([this](const OptionalIdEventArgs& a) { IdOrValueReceived.Raise(a); }));
  subscriptions_.push_back(
      c.TripleReceived.Subscribe([this](const ShortTripleIntEventArgs& a) { TripleReceived.Raise(a); }));
  subscriptions_.push_back(
      c.RecordReceived.Subscribe([this](const MixedRecordEventArgs& a) { RecordReceived.Raise(a); }));
  subscriptions_.push_back(c.Int64Received.Subscribe([this](const Int64EventArgs& a) { Int64Received.Raise(a); }));
  subscriptions_.push_back(c.ChunkReceived.Subscribe([this](const ChunkHolder& a) { ChunkReceived.Raise(a); }));
  // The peer's byte set is the second half of the second ready signal.
  subscriptions_.push_back(c.ByteSetReceived.Subscribe([this](const ByteIntSetEventArgs& a) {
    // Readiness comes first: if the session signal is already in, Notice4 is raised before
    // listeners see the byte set.
    ServiceReady(Reference(a));
    ByteSetReceived.Raise(a);
  }));
}

// ---- Connecting

void RemoteClient::LogCertificate(const std::optional<PinnedCertificate>& certificate) const {
  if (!certificate) return;
  log_.Debug(kCertificates, "certificate {0}, result {1:#x}, mode {2}",
             certificate->Details ? certificate->Details->DisplayName : std::string("(no details)"),
             static_cast<uint32_t>(certificate->ResultCode), static_cast<int32_t>(certificate->Mode));
}

// Runs the change with parameters_mutex_ held, on a default record if there is none yet. The
// change must not call Parameters, ReceiveChannel or SendChannel, which take the same mutex. Nor
// may it take send_mutex_ or receive_mutex_: PrepareSend and Receive hold those while they read a
// channel number, so the order is pipe lock first, parameters lock second.
template <class F>
void RemoteClient::UpdateParameters(F&& change) {
  std::lock_guard lock(parameters_mutex_);
  if (!parameters_) parameters_.emplace();
  change(*parameters_);
}

// Stores the record, gives the connection its settings and calls its Connect last, so that the
// settings are in place when it starts. User and password are passed on but not kept in the
// record, and the password is left out of the log line.
void RemoteClient::Connect(const std::string& scheme, int32_t port, const std::string& target,
                           const std::string& host, const std::string& modeText, uint16_t sessionKind,
                           const std::string& connectArgument, const std::string& user, const std::string& password,
                           uint8_t receiveChannel, uint8_t sendChannel, int32_t channelOption,
                           std::optional<PinnedCertificate> certificate) {
  log_.Debug(kClient, "connect {0} port {1} target {2} host {3} mode {4} kind {5} argument {6} user {7} channels {8}/{9} "
             "option {10}", scheme, port, target, host, modeText, sessionKind, connectArgument, user, receiveChannel,
             sendChannel, channelOption);
  LogCertificate(certificate);
  // Port 0 asks for the service's default. It is replaced before the record is built, so
  // Parameters() shows the port in use and not 0.
  if (port == 0) port = ConnectDefaults::DefaultPortForService(target, scheme);
  ConnectParameters p =
      ConnectRecord(scheme, port, target, host, modeText, receiveChannel, sendChannel, channelOption, certificate);
  p.ConnectArgument = connectArgument;
  p.SessionKind = sessionKind;
  BeginConnect(std::move(p));
  connection_->SetSecurity(Security());
  connection_->SetAcceptAnyCertificate(accept_any_certificate_);
  connection_->SetCoreValueA(CoreOptionA);
  connection_->SetCoreValueB(CoreOptionB);
  connection_->Connect(scheme, host, port, user, password, target, modeText, PinnedOrEmpty(certificate));
}

void RemoteClient::ConnectWithOptions(const std::string& scheme, int32_t port, const std::string& target,
                                      const std::string& host, const std::string& modeText,
                                      const std::string& pendingText, uint8_t receiveChannel, uint8_t sendChannel,
                                      int32_t channelOption, std::shared_ptr<INegotiationCredentials> credentials,
                                      std::optional<PinnedCertificate> certificate, std::optional<Guid> identity) {
  log_.Debug(kClient, "connect {0} port {1} target {2} host {3} mode {4} pending {5} channels {6}/{7} option {8} "
             "identity {9}", scheme, port, target, host, modeText, pendingText, receiveChannel, sendChannel,
             channelOption, GuidToText(identity.value_or(Guid{})));
  LogCertificate(certificate);
  if (port == 0) port = ConnectDefaults::DefaultPortForService(target, scheme);
  // Set before the connection starts, because its callbacks read it: the Connected handler then
  // leaves out Notice2, and OnReady leaves out the session kind message.
  extended_connect_ = true;
  BeginConnect(
      ConnectRecord(scheme, port, target, host, modeText, receiveChannel, sendChannel, channelOption, certificate));
  connection_->SetCredentials(std::move(credentials));
  connection_->SetSecurity(Security());
  connection_->SetAcceptAnyCertificate(accept_any_certificate_);
  connection_->SetCoreValueA(CoreOptionA);
  connection_->ConnectEx(scheme, host, port, target, modeText, pendingText, PinnedOrEmpty(certificate), identity);
}

// The record is stored first because PrepareSend chooses the flush mode by its send channel, and
// because Initialize makes this client the host that answers for session kind and connect
// argument. The inner block ends the lock before PrepareSend, which reads the record under the
// same mutex.
void RemoteClient::BeginConnect(ConnectParameters parameters) {
  {
    std::lock_guard lock(parameters_mutex_);
    parameters_ = std::move(parameters);
  }
  state_ = kConnecting;
  PrepareSend();
  connection_->Initialize(this);
}

// Starts on a transport that already exists, with only scheme, address and host name known. No
// send pipe is made here: in service mode SelectService supplies the names, and MarkSessionReady
// then derives the channel numbers and makes the pipe.
void RemoteClient::ConnectFromDescriptor(std::shared_ptr<ITransport> transport, const EndpointDescriptor& descriptor) {
  log_.Debug(kClient, "connect from {0}", descriptor.ToString());
  ConnectParameters p;
  p.Scheme = descriptor.KindName();
  p.Port = descriptor.Address().Port();
  p.Host = descriptor.Address().Host();
  p.Details.emplace();
  p.Details->HostName = descriptor.Address().Host();
  {
    std::lock_guard lock(parameters_mutex_);
    parameters_ = std::move(p);
  }
  connection_->Initialize(this);
  connection_->SetSecurity(Security());
  connection_->StartWithTransport(std::move(transport));
}

void RemoteClient::Disconnect(bool flag) {
  log_.Debug(kClient, "disconnect {0}", flag);
  if (!connection_) return;
  // The state changes before the receive side closes. Receive makes a new pipe whenever there is
  // none and the state is kReady, so in the other order late data could open the receive side
  // again.
  state_ = kDisconnecting;
  CloseReceiving();
  CompleteSending();
  connection_->Close(flag, true);
}

// The two names are crossed: the given name is the local service and its counterpart the remote
// one. MarkSessionReady later takes the receive channel from the local name and the send channel
// from the remote one. In service mode a counterpart the directory does not have raises Failed and
// leaves the record unchanged.
void RemoteClient::SelectService(const std::string& name) {
  log_.Debug(kClient, "select service {0}", name);
  const std::string counterpart = ServiceNameCodes::GetCounterpart(name);
  if (service_mode_) {
    const auto directory = ServiceDirectory();
    if (!directory || !directory->HasService(counterpart)) {
      RaiseFailed(std::make_exception_ptr(
          ClientException(fmt::format(fmt::runtime(choice::kUnsupportedService), counterpart), true)));
      return;
    }
  }
  UpdateParameters([&](ConnectParameters& p) {
    p.RemoteService = counterpart;
    p.LocalService = name;
  });
}

// Failed is raised before the close, so listeners learn the cause before any event the close
// brings.
void RemoteClient::ReportFailure(std::exception_ptr error) {
  log_.Info(kClient, "session failure: {0}", ErrorText(error));
  RaiseFailed(error);
  connection_->Close(false, true);
}

void RemoteClient::RaiseFailed(std::exception_ptr error) {
  // Leaving kReady first keeps Receive from making a new pipe for data that arrives while
  // listeners handle the failure.
  state_ = kDisconnecting;
  Failed.RaiseWith([&] { return ConnectionEventArgs(error); });
}

// ---- Properties

std::optional<ConnectParameters> RemoteClient::Parameters() const {
  // The copy is made under the lock, so fields read from one copy belong together. Separate calls
  // to ReceiveChannel and SendChannel can fall on either side of an update.
  std::lock_guard lock(parameters_mutex_);
  return parameters_;
}

int32_t RemoteClient::AcceptedChannelOption() const {
  std::lock_guard lock(parameters_mutex_);
  return parameters_ ? parameters_->AcceptedChannelOption : 0;
}

uint8_t RemoteClient::ReceiveChannel() const {
  std::lock_guard lock(parameters_mutex_);
  // 0 until there is a record, and also after ConnectFromDescriptor if the record's default is 0,
  // until MarkSessionReady assigns the channels.
  return parameters_ ? parameters_->ReceiveChannel : 0;
}

uint8_t RemoteClient::SendChannel() const {
  std::lock_guard lock(parameters_mutex_);
  return parameters_ ? parameters_->SendChannel : 0;
}

int32_t RemoteClient::OpenValue() const {
  std::lock_guard lock(parameters_mutex_);
  return parameters_ ? parameters_->OpenValue : 0;
}

std::shared_ptr<INegotiationSecurity> RemoteClient::Security() const {
  std::lock_guard lock(security_mutex_);
  return security_;
}

// Takes effect at the next connect, which reads Security() and hands the object over then. A
// connection already started is not told.
void RemoteClient::SetSecurity(std::shared_ptr<INegotiationSecurity> security) {
  std::lock_guard lock(security_mutex_);
  security_ = std::move(security);
}

Reference RemoteClient::UserState() const {
  std::lock_guard lock(state_mutex_);
  return user_state_;
}

void RemoteClient::SetUserState(Reference value) {
  std::lock_guard lock(state_mutex_);
  user_state_ = std::move(value);
}

// ---- Send side

void RemoteClient::PrepareSend() {
  std::lock_guard lock(send_mutex_);
  // A second call keeps the first pipe and its compressor, so streams already handed out stay the
  // ones in use.
  if (send_pipe_) {
    log_.Debug(kClient, "send pipe kept");
    return;
  }
  send_pipe_ = std::make_shared<BlockingPipeStream>(kPipeCapacity);
  CreateCompressor();
}

// Needs send_mutex_ held and send_pipe_ set. Z_SYNC_FLUSH keeps the compression history across
// flushes, while Z_FULL_FLUSH drops it, so that what follows can be inflated without what came
// before. Channel 30, for example, gets a sync flush and channel 5 a full flush.
void RemoteClient::CreateCompressor() {
  const uint8_t channel = SendChannel();
  log_.Debug(kClient, "compressor for channel {0}", channel);
  // These two channels take each flush as a continuation of one stream.
  const int mode = (channel == 1 || channel == 30) ? Z_SYNC_FLUSH : Z_FULL_FLUSH;
  send_stream_ = std::make_shared<ChannelDeflateStream>(send_pipe_, mode);
}

// Puts a fresh compressor on the same pipe, so bytes already queued stay ahead of the new ones.
// Callers have to fetch SendStream again, because the stream they hold is closed here, after the
// lock is released. Without a pipe the compressor is removed and none takes its place.
void RemoteClient::ResetCompressor() {
  std::shared_ptr<Stream> previous;
  {
    std::lock_guard lock(send_mutex_);
    log_.Debug(kClient, "resetting the compressor of channel {0}", SendChannel());
    previous = std::move(send_stream_);
    if (send_pipe_) CreateCompressor();
  }
  if (previous) previous->Close();
}

// Applies to the current pipe only. The value is not kept, so a call before PrepareSend has no
// effect.
void RemoteClient::SetSendPipeValue(int32_t value) {
  std::lock_guard lock(send_mutex_);
  if (send_pipe_) send_pipe_->SetRateLimit(value);
}

std::shared_ptr<Stream> RemoteClient::SendStream() const {
  std::lock_guard lock(send_mutex_);
  return send_stream_;
}

// Empty until PrepareSend has run. Unlike SendStream, it stays the same object across
// ResetCompressor.
std::shared_ptr<Stream> RemoteClient::GetStream() const {
  std::lock_guard lock(send_mutex_);
  return send_pipe_;
}

// Marks the pipe closed but leaves it in send_pipe_, so GetStream still returns it to whoever is
// reading. Does nothing if no pipe was made.
void RemoteClient::CompleteSending() {
  log_.Debug(kClient, "complete sending on channel {0}", SendChannel());
  std::shared_ptr<BlockingPipeStream> pipe;
  {
    std::lock_guard lock(send_mutex_);
    pipe = send_pipe_;
  }
  if (pipe) pipe->MarkClosed();
}

// ---- Receive side

std::shared_ptr<Stream> RemoteClient::ReceiveStream() const {
  std::lock_guard lock(receive_mutex_);
  return receive_stream_;
}

// Feeds the peer's bytes to the reader's pipe and creates that pipe on the first data after the
// session is ready. Once a pipe exists the state is no longer asked: data goes into it until
// CloseReceiving takes it away.
void RemoteClient::Receive(std::span<const uint8_t> data) {
  std::shared_ptr<BlockingPipeStream> pipe;
  bool created = false;
  {
    std::lock_guard lock(receive_mutex_);
    if (!receive_pipe_ && state_ == kReady) {
      log_.Debug(kClient, "receive side of channel {0}", ReceiveChannel());
      receive_pipe_ = std::make_shared<BlockingPipeStream>(kPipeCapacity);
      // The encoding is fixed when the pipe is made. With zlib the reader gets an inflating stream
      // on top of the pipe; with plain data the reader's stream is the pipe itself.
      receive_inflated_ = receive_encoding_ == ChannelEncoding::Zlib;
      receive_stream_ = receive_inflated_
                            ? std::static_pointer_cast<Stream>(
                                  std::make_shared<signin::InflatingStream>(receive_pipe_, kUnboundedInflate))
                            : std::static_pointer_cast<Stream>(receive_pipe_);
      created = true;
    }
    pipe = receive_pipe_;
  }
  // Raised outside the lock and before the first write, so a handler can call ReceiveStream and
  // have a reader going before the data comes in.
  if (created) Notice3.Raise(EmptyEventArgs{});
  if (!pipe) {
    // The peer may send before both ready signals; such data has no reader yet.
    const int64_t chunks = ++dropped_chunks_;
    // Running totals: with both counters at zero, a chunk of 10 bytes followed by one of 20 is
    // logged as 1 chunk, 10 bytes and then as 2 chunks, 30 bytes.
    const int64_t bytes = (dropped_bytes_ += static_cast<int64_t>(data.size()));
    log_.Info(kClient, "dropped {0} bytes of channel {1} before the session was ready ({2} chunks, {3} bytes so far)",
              data.size(), ReceiveChannel(), chunks, bytes);
    return;
  }
  // Written through a local reference without receive_mutex_. If the write has to wait for a
  // reader, CloseReceiving can still take the mutex and mark the pipe closed.
  pipe->Write(data);
}

void RemoteClient::OnChannelOpened(const ChannelOpenMessage& message) {
  log_.Debug(kClient, "channel {0} opened by the peer: encoding {1}, parameter {2}", message.channel,
             static_cast<uint16_t>(message.encoding), message.parameter);
  // Checked before anything is stored, so a refused opening leaves the previous encoding in force.
  if (message.encoding != ChannelEncoding::Plain && message.encoding != ChannelEncoding::Zlib)
    throw ProtocolException();
  bool reopened = false;
  {
    std::lock_guard lock(receive_mutex_);
    receive_encoding_ = message.encoding;
    reopened = receive_opened_;
    receive_opened_ = true;
  }
  if (reopened) {
    // A new opening starts a new stream: what the old one held is not its start.
    log_.Debug(kClient, "channel reopened: the receive side starts afresh");
    // Called after the block because it takes receive_mutex_ itself. If the channel was plain and
    // is reopened as zlib, the old pipe ends here, and the next Receive in the ready state builds
    // a pipe with an inflater and raises Notice3 again.
    CloseReceiving();
  }
}

// The peer has to repeat the proposal exactly: with 7 proposed, 7 is accepted and 8 throws. The
// 16-bit value is compared with the whole 32-bit proposal, so only proposals from 0 to 65535 can
// match.
void RemoteClient::OnChannelOption(uint16_t value) {
  log_.Debug(kClient, "peer's channel option {0}", value);
  bool matched = false;
  UpdateParameters([&](ConnectParameters& p) {
    if (p.ChannelOption == value) {
      p.AcceptedChannelOption = value;
      matched = true;
    }
  });
  if (!matched) throw ProtocolException(fmt::format(fmt::runtime(choice::kChannelOptionMismatch), value));
}

// The stream is fetched after the Notice5 handlers have run, so a change they make to the receive
// side shows in the result. It is empty if no data has arrived in the ready state.
std::shared_ptr<Stream> RemoteClient::PrepareIncoming() {
  log_.Debug(kClient, "prepare incoming on channel {0}", ReceiveChannel());
  Notice5.Raise(EmptyEventArgs{});
  return ReceiveStream();
}

// Without auto close the pipe stays open for its reader, but Stopped is raised either way.
// CloseChannel differs: without auto close it raises nothing.
void RemoteClient::StopReceiving() {
  log_.Debug(kClient, "channel {0} stopped", ReceiveChannel());
  if (auto_close_) CloseReceiving();
  Stopped.Raise(NoArgs{});
}

// Moving the pipe out under the lock leaves the member null, so a second call does nothing and
// only one of two concurrent callers marks the pipe closed. A reader that holds the old stream
// keeps it alive by its own reference. If the state is still kReady, the next Receive starts a new
// pipe.
void RemoteClient::CloseReceiving() {
  std::shared_ptr<BlockingPipeStream> pipe;
  {
    std::lock_guard lock(receive_mutex_);
    pipe = std::move(receive_pipe_);
    receive_stream_.reset();
  }
  if (pipe) {
    log_.Debug(kClient, "receive side of channel {0} closed", ReceiveChannel());
    pipe->MarkClosed();
  }
}

void RemoteClient::CloseChannel() {
  log_.Debug(kClient, "channel {0} closed by the peer", SendChannel());
  if (!auto_close_) return;
  CompleteSending();
  Closed.Raise(NoArgs{});
}

// ---- Sender

void RemoteClient::AttachSender(std::shared_ptr<IChannelSender> sender) {
  log_.Debug(kClient, "sender attached");
  std::lock_guard lock(sender_mutex_);
  sender_ = std::move(sender);
}

// A sender set earlier by AttachSender is kept, and the one passed here is used only if there is
// none. AttachSender, by contrast, replaces what is there. The value is recorded before the
// channel opens, so OpenValue() is current by then.
void RemoteClient::Open(std::shared_ptr<IChannelSender> sender, int32_t value) {
  log_.Debug(kClient, "channel {0} opens with {1}", SendChannel(), value);
  UpdateParameters([&](ConnectParameters& p) { p.OpenValue = value; });
  {
    std::lock_guard lock(sender_mutex_);
    if (!sender_) sender_ = std::move(sender);
  }
  OpenChannel();
}

// Hands out a reference of its own, so messages are sent without sender_mutex_ held and a sender
// replaced meanwhile stays alive until the send is over.
std::shared_ptr<IChannelSender> RemoteClient::KeptSender() const {
  std::lock_guard lock(sender_mutex_);
  return sender_;
}

// An empty result means that nothing may be sent. The bool methods then return false; the void
// ones leave the warning as the only sign.
std::shared_ptr<IChannelSender> RemoteClient::SenderFor(std::string_view operation) const {
  auto sender = KeptSender();
  if (!sender) log_.Warning("{0}: no sender, nothing sent", operation);
  return sender;
}

bool RemoteClient::OpenChannel() {
  const auto sender = SenderFor("open channel");
  if (!sender) return false;
  const uint8_t channel = SendChannel();
  wire::OpenRequest(*sender, channel);
  wire::ChannelOpen(*sender, channel);
  return true;
}

bool RemoteClient::SendChannelOption() {
  // MarkChannelReady opens this gate. OnReady sends its own proposal directly and does not pass
  // through here.
  if (!channel_ready_) {
    log_.Info(kClient, "channel option refused before the channel is ready");
    return false;
  }
  const auto sender = SenderFor("channel option");
  if (!sender) return false;
  // One copy serves both fields, so channel and option come from the same record. The cast keeps
  // the low 16 bits: an option of 65543 goes out as 7.
  const auto p = Parameters();
  wire::ChannelOption(*sender, p ? p->ReceiveChannel : 0, static_cast<uint16_t>(p ? p->ChannelOption : 0));
  return true;
}

bool RemoteClient::SendChannelRequest() {
  if (!channel_ready_) {
    log_.Info(kClient, "channel request refused before the channel is ready");
    return false;
  }
  const auto sender = SenderFor("channel request");
  if (!sender) return false;
  // Names the receive channel, whereas SendChannelClose names the send channel and does not wait
  // for channel_ready_.
  wire::ChannelRequest(*sender, ReceiveChannel());
  return true;
}

bool RemoteClient::SendChannelClose() {
  const auto sender = SenderFor("channel close");
  if (!sender) return false;
  wire::ChannelClose(*sender, SendChannel());
  return true;
}

// ---- Commands

bool RemoteClient::SendShortValue(uint16_t value) {
  log_.Debug(kClient, "short value {0}", value);
  const auto sender = SenderFor("short value");
  if (!sender) return false;
  wire::ShortValue(*sender, value);
  return true;
}

void RemoteClient::SendNumber(int32_t value) {
  log_.Debug(kClient, "number {0}", value);
  if (const auto sender = SenderFor("number")) wire::Number(*sender, value);
}

void RemoteClient::SendNotice(int32_t code, uint16_t value, const std::string& text) {
  log_.Debug(kClient, "notice {0:#x} {1} {2}", static_cast<uint32_t>(code), value, text);
  if (const auto sender = SenderFor("notice")) wire::Notice(*sender, SendChannel(), code, value, text);
}

void RemoteClient::SendIdRequest(const Guid& identity, const std::string& text) {
  log_.Debug(kClient, "id request {0} {1}", GuidToText(identity), text);
  if (const auto sender = SenderFor("id request")) wire::IdRequest(*sender, identity, text);
}

// Too few values throw even when no sender is attached, unlike a missing sender, which only logs.
// A span longer than needed passes the check and is handed on whole.
void RemoteClient::SendTriple(uint16_t a, uint16_t b, std::span<const uint16_t> values) {
  // Checked before anything else: the message and its log line read four values.
  if (values.size() < wire::kTripleWords)
    throw InvalidArgumentError(fmt::format(fmt::runtime(choice::kTooFewTripleValues), values.size()));
  log_.Debug(kClient, "triple {0} {1} {2} {3} {4} {5}", a, b, values[0], values[1], values[2], values[3]);
  if (const auto sender = SenderFor("triple")) wire::Triple(*sender, a, b, values);
}

void RemoteClient::SendFlag(bool value) {
  log_.Debug(kClient, "flag {0}", value);
  if (const auto sender = SenderFor("flag")) wire::Flag(*sender, value);
}

void RemoteClient::SendInt(int32_t value) {
  log_.Debug(kClient, "int {0}", value);
  if (const auto sender = SenderFor("int")) wire::Int(*sender, value);
}

void RemoteClient::SendMarker() {
  log_.Debug(kClient, "marker");
  if (const auto sender = SenderFor("marker")) wire::Marker(*sender);
}

void RemoteClient::SendSettings(bool flag, const std::array<int32_t, 6>& values) {
  log_.Debug(kClient, "settings {0} {1} {2} {3} {4} {5} {6}", flag, values[0], values[1], values[2], values[3],
             values[4], values[5]);
  if (const auto sender = SenderFor("settings")) wire::Settings(*sender, flag, values);
}

void RemoteClient::SendCode(int32_t value) {
  log_.Debug(kClient, "code {0:#x}", static_cast<uint32_t>(value));
  if (const auto sender = SenderFor("code")) wire::Code(*sender, value);
}

void RemoteClient::SendId(const Guid& identity) {
  log_.Debug(kClient, "id {0}", GuidToText(identity));
  // Carries the receive channel's number, while SendNotice carries the send channel's.
  if (const auto sender = SenderFor("id")) wire::Id(*sender, ReceiveChannel(), identity);
}

void RemoteClient::OnPair(const Reference& a, const Reference& b) {
  log_.Debug(kClient, "pair received (second {0})", b.has_value() ? "present" : "none");
  PairReceived.RaiseWith([&] { return ReferencePairEventArgs(a, b); });
}

// ---- IConnectionHost

void RemoteClient::OnHostValueA(const Guid& value) {
  log_.Debug(kClient, "host value A {0}", GuidToText(value));
  HostValueReceived.RaiseWith([&] { return RemoteClientHostValueArgs(value); });
}

// Answered to the peer as text, where host value A is raised as an event.
void RemoteClient::OnHostValueB(const Guid& value) {
  log_.Debug(kClient, "host value B {0}", GuidToText(value));
  if (const auto sender = SenderFor("host value B")) wire::Text(*sender, GuidToText(value));
}

// Logged and nothing more: neither an event nor an answer follows.
void RemoteClient::OnWideValue(int64_t value, bool second) {
  log_.Debug(kClient, "wide value {0} ({1})", value, static_cast<int32_t>(second));
}

std::shared_ptr<IChannelHandler> RemoteClient::ChannelHandler() {
  // Not owning: the connection that asks is owned by this client and released first.
  return std::shared_ptr<IChannelHandler>(std::shared_ptr<void>(), receive_role_.get());
}

// As in ChannelHandler, the aliasing constructor with an empty owner gives a pointer that tests as
// non-null but has a use count of 0 and deletes nothing. Holding it does not keep the role alive.
std::shared_ptr<IChannelSource> RemoteClient::ChannelSource() {
  return std::shared_ptr<IChannelSource>(std::shared_ptr<void>(), send_role_.get());
}

Reference RemoteClient::ExtendedHost() { throw NotImplementedError("a remote client has no extended host"); }

uint16_t RemoteClient::SessionKind() {
  std::lock_guard lock(parameters_mutex_);
  return parameters_ ? parameters_->SessionKind : 0;
}

std::string RemoteClient::ConnectArgument() {
  std::lock_guard lock(parameters_mutex_);
  return parameters_ ? parameters_->ConnectArgument : std::string();
}

void RemoteClient::OnPeerRecord(uint32_t, uint16_t, const Reference&) {}

void RemoteClient::OnChannelReady(const Reference&) { MarkChannelReady(); }

void RemoteClient::OnSessionReady(const Reference&) { MarkSessionReady(); }

// ---- Readiness

void RemoteClient::MarkChannelReady() {
  log_.Debug(kClient, "channel ready signal");
  // exchange returns the old value, so of several signals, even concurrent ones, only the first
  // gets past this line and raises Notice1.
  if (channel_ready_.exchange(true)) return;
  log_.Debug(kClient, "channel ready");
  Notice1.Raise(EmptyEventArgs{});
}

// First of the two signals that OnReady waits for; repeats are ignored. In service mode the
// channel numbers follow from the selected service, so they are worked out here, before the
// service name is sent.
void RemoteClient::MarkSessionReady() {
  if (session_ready_.exchange(true)) return;
  auto p = Parameters().value_or(ConnectParameters{});
  log_.Debug(kClient, "session ready for service {0}", p.RemoteService);
  if (service_mode_) {
    // In service mode SelectService must have stored the local name before this signal. Without it
    // no channels are assigned and no service name is sent, and a repeated signal does not get
    // this far.
    if (!p.LocalService) return;
    const auto receive = static_cast<uint8_t>(ServiceNameCodes::GetCode(*p.LocalService));
    const auto send = static_cast<uint8_t>(ServiceNameCodes::GetCode(p.RemoteService));
    UpdateParameters([&](ConnectParameters& q) {
      q.ReceiveChannel = receive;
      q.SendChannel = send;
    });
    // Only now is the send channel known, and CreateCompressor needs it to choose the flush mode.
    PrepareSend();
    // A failed refresh does not stop the session: it is logged, and the service name is still
    // sent.
    try {
      connection_->RefreshHostChannels();
    } catch (const std::exception& e) {
      log_.Info(kClient, "channels not refreshed: {0}", e.what());
    }
  }
  // Sent before OnReady, so that when this is the second signal the service name goes out ahead of
  // the session kind and the channel option.
  if (const auto sender = SenderFor("service name")) wire::ServiceName(*sender, p.RemoteService);
  OnReady();
}

void RemoteClient::ServiceReady(const Reference& value) {
  log_.Debug(kClient, "service ready ({0})", value.has_value() ? "with a value" : "without a value");
  // The flag is set before OnReady looks at both, as in MarkSessionReady, so whichever signal
  // comes second finds the pair complete.
  service_ready_ = true;
  OnReady();
}

void RemoteClient::OnReady() {
  if (!session_ready_ || !service_ready_) return;
  int32_t expected = state_.load();
  // Two threads can both find the signals complete. The exchange lets one of them move the state
  // to kReady, and the other sees kReady and returns, so the messages and Notice4 below go out
  // once per change to ready.
  do {
    if (expected == kReady) return;
  } while (!state_.compare_exchange_weak(expected, kReady));
  log_.Debug(kClient, "ready");
  if (!service_mode_) {
    const auto p = Parameters().value_or(ConnectParameters{});
    if (!extended_connect_) {
      if (const auto sender = SenderFor("session kind")) wire::SessionKind(*sender, p.SessionKind, p.ConnectArgument);
    }
    if (propose_channel_option_) {
      if (const auto sender = SenderFor("channel option")) {
        wire::ChannelOption(*sender, p.ReceiveChannel, static_cast<uint16_t>(p.ChannelOption));
        channel_option_sent_ = true;
      }
    }
  }
  // Raised last, so commands sent by its handlers follow the session kind and the channel option.
  Notice4.Raise(EmptyEventArgs{});
}

}  // namespace korvi
