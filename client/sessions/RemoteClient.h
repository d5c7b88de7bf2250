// The client side of one service channel pair on a connection of its own. A
// remote client owns a ClientConnection and is, for it, the connection's host,
// the handler of its receive channel and the source of its send channel. It
// records each connect in a ConnectParameters, gives its caller a compressed
// send stream and a receive stream, becomes ready (state 3) only when two
// separate ready signals have arrived, and sends the session's commands.
//
// Threads and locks:
// - The caller uses the connect, disconnect, selection, stream and command
//   operations on its own threads; the connection calls the host and channel
//   operations and raises its events on its tasks, and the client raises its
//   own events on the thread of the triggering call.
// - receive_mutex_ guards the receive pipe and stream (the write into the
//   pipe happens outside it); send_mutex_ the send pipe and compressor;
//   parameters_mutex_ the connect record; sender_mutex_ the kept sender;
//   state_mutex_ UserState. State and the flags are atomics. No lock is held
//   while an event is raised or a message is sent.
// - Data that arrives before the client is ready is dropped and counted.
//
// Lifetime: made with std::make_shared. The connection is released first when
// the client goes, which joins its tasks, so no callback outlives the client.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/connection/ClientConnection.h"
#include "client/events/ChunkHolder.h"
#include "client/events/EngineEventArgs.h"
#include "client/events/ValueEventArgs.h"
#include "client/sessions/ConnectParameters.h"
#include "client/sessions/EndpointAddress.h"
#include "client/signin/NegotiationSecurity.h"
#include "foundation/core/Event.h"
#include "foundation/logging/OwnerLogger.h"
#include "protocol/engine/ConnectionOptions.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/streams/PipeRing.h"

namespace korvi {

class TransportRegistry;

// Where every new remote client takes the option list of its connection: a
// std::vector<uint16_t>, or an empty reference for none.
class IOptionListProvider {
 public:
  virtual ~IOptionListProvider() = default;
  virtual Reference OptionList() = 0;
};

// Answers whether a service name is offered here (the session registry does).
class IServiceDirectory {
 public:
  virtual ~IServiceDirectory() = default;
  virtual bool HasService(const std::string& name) = 0;
};

using RemoteClientHostValueArgs = ValueArgs<Guid, struct RemoteClientHostValueArgsTag>;

class RemoteClient : public IConnectionHost {
 public:
  enum : int32_t { kIdle = 0, kConnecting = 1, kConnected = 2, kReady = 3, kDisconnecting = 4 };
  // Both pipes hold this many bytes.
  static constexpr int32_t kPipeCapacity = kPipeRingBytes;

  // ---- Statics shared by all clients
  static std::shared_ptr<IOptionListProvider> OptionProvider();
  static void SetOptionProvider(std::shared_ptr<IOptionListProvider> provider);
  static std::shared_ptr<INegotiationSecurityFactory> SecurityProvider();
  static void SetSecurityProvider(std::shared_ptr<INegotiationSecurityFactory> provider);
  static std::shared_ptr<IServiceDirectory> ServiceDirectory();
  static void SetServiceDirectory(std::shared_ptr<IServiceDirectory> directory);

  // Fails with a reported ClientException when no security object is given
  // and no SecurityProvider is set, or when no OptionProvider is set.
  // `registry`: where the connection's transports come from; the default one when null.
  RemoteClient(bool serviceMode, std::shared_ptr<INegotiationSecurity> security, bool proposeChannelOption,
               bool autoClose, ConnectionOptions options = {}, TransportRegistry* registry = nullptr);
  ~RemoteClient() override;
  RemoteClient(const RemoteClient&) = delete;
  RemoteClient& operator=(const RemoteClient&) = delete;

  // ---- Events, in their order (each built only when someone listens)
  Event<ConnectionStatusArgs> StatusChanged;
  Event<EmptyEventArgs> Notice1;           // channel ready
  Event<EmptyEventArgs> StateConnected;
  Event<ConnectionEventArgs> Failed;       // the session ends (state 4)
  Event<ConnectionEventArgs> Error;
  Event<ConnectionClosedArgs> Disconnected;
  Event<EmptyEventArgs> Notice2;           // the start step of state 2
  Event<EmptyEventArgs> Notice3;           // the receive side was created
  Event<EmptyEventArgs> Notice4;           // the client is ready (state 3): the session layer's ready notice
  Event<EmptyEventArgs> Notice5;           // PrepareIncoming
  Event<SessionEstablishedArgs> SessionEstablished;
  Event<SessionEstablishedArgs> SessionEstablishedEx;
  Event<OptionalIdEventArgs> IdOrValueReceived;
  Event<ShortTripleIntEventArgs> TripleReceived;
  Event<MixedRecordEventArgs> RecordReceived;
  Event<Int64EventArgs> Int64Received;
  Event<ByteIntSetEventArgs> ByteSetReceived;
  Event<ConnectionChannelValueArgs> ChannelValueReceived;
  Event<ChunkHolder> ChunkReceived;
  Event<ReferencePairEventArgs> PairReceived;
  Event<RemoteClientHostValueArgs> HostValueReceived;
  Event<NoArgs> Stopped;
  Event<NoArgs> Closed;

  // ---- Connecting (the caller's thread). The password is never logged.
  void Connect(const std::string& scheme, int32_t port, const std::string& target, const std::string& host,
               const std::string& modeText, uint16_t sessionKind, const std::string& connectArgument,
               const std::string& user, const std::string& password, uint8_t receiveChannel, uint8_t sendChannel,
               int32_t channelOption, std::optional<PinnedCertificate> certificate = std::nullopt);
  void ConnectWithOptions(const std::string& scheme, int32_t port, const std::string& target, const std::string& host,
                          const std::string& modeText, const std::string& pendingText, uint8_t receiveChannel,
                          uint8_t sendChannel, int32_t channelOption,
                          std::shared_ptr<INegotiationCredentials> credentials,
                          std::optional<PinnedCertificate> certificate = std::nullopt,
                          std::optional<Guid> identity = std::nullopt);
  virtual void ConnectFromDescriptor(std::shared_ptr<ITransport> transport, const EndpointDescriptor& descriptor);
  void Disconnect(bool flag);
  void ApplyOptionList(IOptionListProvider& provider);

  // Names the peer's service; call it before the session becomes ready.
  void SelectService(const std::string& name);
  // The second half of the second ready signal.
  void ServiceReady(const Reference& value);
  // Logs the failure, raises Failed (state 4) and closes the connection.
  void ReportFailure(std::exception_ptr error);

  // ---- Streams
  std::shared_ptr<Stream> SendStream() const;
  // Null until the first data of the session has arrived in state 3.
  std::shared_ptr<Stream> ReceiveStream() const;
  void ResetCompressor();
  // The send pipe's rate limit in bytes per second.
  void SetSendPipeValue(int32_t value);

  // ---- The channel roles (the connection's tasks)
  uint8_t ReceiveChannel() const;
  uint8_t SendChannel() const;
  int32_t OpenValue() const;
  void AttachSender(std::shared_ptr<IChannelSender> sender);
  void Open(std::shared_ptr<IChannelSender> sender, int32_t value);
  std::shared_ptr<Stream> GetStream() const;
  // Takes the bytes of one data chunk; before state 3 they are dropped.
  void Receive(std::span<const uint8_t> data);
  void OnChannelOpened(const ChannelOpenMessage& message);
  void OnChannelOption(uint16_t value);
  std::shared_ptr<Stream> PrepareIncoming();
  void StopReceiving();
  void CloseReceiving();
  void CloseChannel();
  void CompleteSending();

  // ---- Channel requests: false (and a log line) without a sender
  bool OpenChannel();
  bool SendChannelOption();   // also false before channel ready
  bool SendChannelRequest();  // also false before channel ready
  bool SendChannelClose();

  // ---- Commands: a log line and nothing sent without a sender
  bool SendShortValue(uint16_t value);
  void SendNumber(int32_t value);
  void SendNotice(int32_t code, uint16_t value, const std::string& text);
  void SendIdRequest(const Guid& identity, const std::string& text);
  // InvalidArgumentError, with nothing written, for fewer than four values.
  void SendTriple(uint16_t a, uint16_t b, std::span<const uint16_t> values);
  void SendFlag(bool value);
  void SendInt(int32_t value);
  void SendMarker();
  void SendSettings(bool flag, const std::array<int32_t, 6>& values);
  void SendCode(int32_t value);
  void SendId(const Guid& identity);
  void OnPair(const Reference& a, const Reference& b);

  // ---- Properties
  int32_t State() const { return state_.load(); }
  // A copy of the current connect's record; none before the first connect.
  std::optional<ConnectParameters> Parameters() const;
  int32_t AcceptedChannelOption() const;
  ClientConnection& Connection() { return *connection_; }
  std::shared_ptr<INegotiationSecurity> Security() const;
  void SetSecurity(std::shared_ptr<INegotiationSecurity> security);
  Reference UserState() const;
  void SetUserState(Reference value);
  Reference Tag;
  // Handed to the connection at every connect (A) and by Connect (B); C is
  // the connection's own value, read and written directly.
  Reference CoreOptionA;
  Reference CoreOptionB;
  Reference CoreOptionC() const { return connection_->CoreSettings(); }
  void SetCoreOptionC(Reference value) { connection_->SetCoreSettings(std::move(value)); }
  bool AcceptAnyCertificate() const { return accept_any_certificate_.load(); }
  void SetAcceptAnyCertificate(bool value) { accept_any_certificate_ = value; }
  bool ServiceMode() const { return service_mode_.load(); }
  void SetServiceMode(bool value) { service_mode_ = value; }
  bool ExtendedConnect() const { return extended_connect_.load(); }
  void SetExtendedConnect(bool value) { extended_connect_ = value; }
  bool ProposeChannelOption() const { return propose_channel_option_.load(); }
  void SetProposeChannelOption(bool value) { propose_channel_option_ = value; }
  bool AutoClose() const { return auto_close_.load(); }
  void SetAutoClose(bool value) { auto_close_ = value; }
  bool ChannelOptionSent() const { return channel_option_sent_.load(); }
  void SetAnswerNotices(bool value) { answer_notices_ = value; }
  // Chunks and bytes dropped because they came before the client was ready.
  int64_t DroppedChunks() const { return dropped_chunks_.load(); }

  // ---- IConnectionHost
  void OnHostValueA(const Guid& value) override;
  void OnHostValueB(const Guid& value) override;
  void OnWideValue(int64_t value, bool second) override;
  std::shared_ptr<IChannelHandler> ChannelHandler() override;
  std::shared_ptr<IChannelSource> ChannelSource() override;
  bool WantsExtendedNotifications() override { return false; }
  Reference ExtendedHost() override;
  uint16_t SessionKind() override;
  std::string ConnectArgument() override;
  void OnPeerRecord(uint32_t number, uint16_t code, const Reference& reference) override;
  void OnChannelReady(const Reference& reference) override;
  void OnSessionReady(const Reference& reference) override;

 private:
  class ReceiveRole;
  class SendRole;

  void SubscribeConnection();
  void LogCertificate(const std::optional<PinnedCertificate>& certificate) const;
  // Records the connect, makes the send side and readies the connection for this client.
  void BeginConnect(ConnectParameters parameters);
  void PrepareSend();
  void CreateCompressor();  // with send_mutex_ held
  void MarkChannelReady();
  void MarkSessionReady();
  void OnReady();
  void RaiseFailed(std::exception_ptr error);
  std::shared_ptr<IChannelSender> KeptSender() const;
  // The kept sender, or null after a log line naming the operation.
  std::shared_ptr<IChannelSender> SenderFor(std::string_view operation) const;
  template <class F>
  void UpdateParameters(F&& change);

  OwnerLogger log_;

  std::atomic<bool> service_mode_{false};
  std::atomic<bool> extended_connect_{false};
  std::atomic<bool> propose_channel_option_{false};
  std::atomic<bool> auto_close_{false};
  std::atomic<bool> channel_option_sent_{false};
  std::atomic<bool> accept_any_certificate_{false};
  std::atomic<bool> answer_notices_{false};
  std::atomic<bool> channel_ready_{false};
  std::atomic<bool> session_ready_{false};
  std::atomic<bool> service_ready_{false};
  std::atomic<int32_t> state_{kIdle};
  std::atomic<int64_t> dropped_chunks_{0};
  std::atomic<int64_t> dropped_bytes_{0};

  mutable std::mutex security_mutex_;
  std::shared_ptr<INegotiationSecurity> security_;  // guarded by security_mutex_

  mutable std::mutex parameters_mutex_;
  std::optional<ConnectParameters> parameters_;  // guarded by parameters_mutex_

  mutable std::mutex receive_mutex_;
  std::shared_ptr<BlockingPipeStream> receive_pipe_;  // guarded by receive_mutex_
  std::shared_ptr<Stream> receive_stream_;            // guarded by receive_mutex_
  bool receive_inflated_ = false;                     // guarded by receive_mutex_
  bool receive_opened_ = false;                       // guarded by receive_mutex_
  ChannelEncoding receive_encoding_ = ChannelEncoding::Plain;  // guarded by receive_mutex_

  mutable std::mutex send_mutex_;
  std::shared_ptr<BlockingPipeStream> send_pipe_;  // guarded by send_mutex_
  std::shared_ptr<Stream> send_stream_;            // guarded by send_mutex_

  mutable std::mutex sender_mutex_;
  std::shared_ptr<IChannelSender> sender_;  // guarded by sender_mutex_

  mutable std::mutex state_mutex_;
  Reference user_state_;  // guarded by state_mutex_

  std::unique_ptr<ReceiveRole> receive_role_;
  std::unique_ptr<SendRole> send_role_;
  std::unique_ptr<ClientConnection> connection_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace korvi
