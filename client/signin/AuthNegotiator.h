// The sign-in of one connection on channel 16, as the channel's handler and
// source on the connection core. When the core opens the channel the
// negotiator announces it (encoding 2, parameter 9); everything it writes goes
// out as records through a zlib stream with a full flush per record. When the
// peer's open message arrives it starts a record reader on a read task of its
// own (through zlib when the peer's encoding is 2), optionally sends the first
// record, and answers the peer's records through its security object.
//
// Threads and locks:
// - The core's receive loop calls the handler operations and Open; the channel
//   pump reads GetStream's pipe; the read task runs the reader and every answer
//   and raises Completed, Finished and Failed (a Finish inside OnChannelOpened
//   runs on the receive loop); StopNegotiation and CloseChannel run on their
//   caller's thread and raise Stopped and Closed there.
// - write_mutex_ guards the outgoing pipe, the compressor and closed_: every
//   record is written and flushed whole under it, so records never interleave.
//   state_mutex_ guards the sender, the incoming pipe and the read task.
//   Neither is held while an event is raised, except Closed (raised under the
//   write lock, so no record can follow it).
// - The password is never written to the log, and a secret only goes into
//   record 702 when the connection is protected (TLS or the channel cipher).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "client/signin/NegotiationRecordReader.h"
#include "client/signin/SignInLimits.h"
#include "client/signin/NegotiationSecurity.h"
#include "client/signin/RecordWaitStream.h"
#include "client/signin/ZlibChannelStreams.h"
#include "foundation/core/Event.h"
#include "foundation/core/PooledThread.h"
#include "foundation/logging/OwnerLogger.h"
#include "protocol/engine/ChannelParticipant.h"
#include "protocol/packets/ChannelSender.h"
#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/transport/Transport.h"

namespace korvi {

struct NegotiationFinishedEventArgs {
  std::string MethodName;
  std::optional<std::map<std::string, std::string>> Parameters;
  int32_t ResultCode = 0;
};

struct NegotiationFailedEventArgs {
  std::exception_ptr Error;
};

class AuthNegotiator final : public IChannelHandler,
                             public IChannelSource,
                             public std::enable_shared_from_this<AuthNegotiator> {
 public:
  // The fixed texts of the exchange.
  static constexpr std::string_view kNegotiateText = "NTLM negotiate";
  static constexpr int32_t kNegotiateValue = 0x82B37;
  static constexpr std::string_view kSpecialUserName = "$ticket";
  static constexpr char kDomainSeparator = '\\';
  static constexpr char kRealmSeparator = '@';

  AuthNegotiator(bool startOnOpen, bool credentialMode, std::shared_ptr<INegotiationCredentials> credentials,
                 std::shared_ptr<INegotiationSecurity> security, uint16_t sessionKind, std::string connectArgument);
  ~AuthNegotiator() override;

  // ---- Settings (the owner, before the channel opens)
  void SetUserName(std::string name) { user_name_ = std::move(name); }
  const std::string& UserName() const { return user_name_; }
  void SetPassword(std::string password) { password_ = std::move(password); }
  void SetTransport(std::shared_ptr<ITransport> transport) { transport_ = std::move(transport); }
  const std::shared_ptr<ITransport>& Transport() const { return transport_; }
  int32_t PeerValue() const { return peer_value_; }
  void SetPeerValue(int32_t value) { peer_value_ = value; }
  bool StartOnOpen() const { return start_on_open_; }
  bool CredentialMode() const { return credential_mode_; }
  uint16_t SessionKind() const { return session_kind_; }
  const std::shared_ptr<INegotiationSecurity>& Security() const { return security_; }
  const std::shared_ptr<INegotiationCredentials>& Credentials() const { return credentials_; }
  bool IncomingCompressed() const { return incoming_compressed_; }
  std::string MethodName() const;
  // Whether the connection protects what is written on it. By default: a
  // transport encrypted from the start, a link the in-place upgrade switched
  // to TLS, or the channel cipher switched on.
  void SetProtectionCheck(std::function<bool()> check) { protection_check_ = std::move(check); }
  // How long each host record may take to arrive (signin::kHostRecordWait
  // unless set); before the channel opens.
  void SetHostRecordWait(std::chrono::milliseconds wait) { host_record_wait_ = wait; }

  // ---- IChannelHandler / IChannelSource
  uint8_t Channel() const override;
  void AttachSender(std::shared_ptr<IChannelSender> sender) override;
  void Receive(std::span<const uint8_t> data) override;
  void OnChannelOpened(const ChannelOpenMessage& record) override;
  void OnChannelValue(const ChannelRecord1& record) override;
  void OnChannelStopped() override;
  void OnChannelSignal() override;
  void Open(std::shared_ptr<IChannelSender> sender, int32_t value) override;
  std::shared_ptr<Stream> GetStream() override;
  // Makes the outgoing pipe and its compressor now (GetStream makes them
  // once), so that the engine's thread does not make them when the channel
  // opens; the owner calls it while the transport connects.
  void PrepareOutgoing();
  void OnChannelClosed() override;

  // Whether the peer's channel open has started the record reader.
  bool ReadStarted() const;
  // Creates the incoming pipe (once); Open does it, it must precede OnChannelOpened.
  std::shared_ptr<Stream> PrepareIncoming();
  void SendChannelValue();
  void SendChannelRequest();
  // Stops the read task: lets it drain, cancels it, closes the incoming pipe,
  // waits for it to end and raises Stopped. Nothing without a read task.
  void StopNegotiation();
  // Closes the outgoing side, sends the channel's close and raises Closed.
  void CloseChannel();
  // Ends the read task and waits for it, raising nothing more: once this
  // returns no event of the read task is under way, so its subscribers may
  // go. From the read task itself it only asks the task to end.
  void EndReading();

  // ---- Sign-in operations
  void SendRecord(int32_t type, std::span<const uint8_t> payload = {});
  template <class Payload>
  void SendPayload(const Payload& payload, int32_t type) {
    SendRecord(type, signin::Serialize(payload));
  }
  // InvalidOperationError without security.
  void SendSignedRecord(std::span<const uint8_t> payload, int32_t type);
  static bool SplitUserName(std::string_view name, std::string& domain, std::string& user);
  bool IsSpecialUser() const { return user_name_ == kSpecialUserName; }
  void Finish(int32_t code);
  void SendResultCode(int32_t code);

  // ---- Events
  Event<NoArgs> Stopped;
  Event<NoArgs> Closed;
  Event<NoArgs> Completed;
  Event<NegotiationFinishedEventArgs> Finished;
  Event<NegotiationFailedEventArgs> Failed;

 private:
  void StartReader(std::shared_ptr<Stream> source, std::shared_ptr<signin::RecordWaitStream> recordWait);
  void ReadLoop(std::stop_token stop);
  void SubscribeAnswers(signin::NegotiationRecordReader& reader);
  void SendKeyOffer();
  void SendNtlmNegotiate();
  void OnMethodOffer(const signin::MethodOfferPayload& payload);
  void OnChallenge(const signin::BytesPayload& payload);
  void OnSignedKeyOffer(const signin::SignedKeyOfferPayload& payload);
  void OnKeyOffer(const signin::KeyOfferPayload& payload);
  void OnKeyReply(const signin::KeyReplyPayload& payload);
  void RunFinalAnswer(signin::FinalAnswer answer, int32_t value);
  void CredentialStartStep();
  void RefusalStep();
  void AfterAcceptedReplyStep();
  bool ConnectionProtected() const;
  // Fails the sign-in (0xC004C01A) when a final record would complete it
  // before the steps the method needs: the key exchange whose keystreams the
  // engine takes when there is a security object, an authentication step
  // (NTLM response, the special user's secret, the credential-mode start)
  // otherwise.
  void RequireCompletedSteps(std::string_view record) const;
  std::shared_ptr<IChannelSender> KeptSender() const;
  INegotiationSecurity& RequireSecurity(const char* what) const;

  const bool start_on_open_;
  const bool credential_mode_;
  const std::shared_ptr<INegotiationCredentials> credentials_;
  const std::shared_ptr<INegotiationSecurity> security_;
  const uint16_t session_kind_;
  const std::string connect_argument_;
  std::shared_ptr<ITransport> transport_;
  std::string user_name_;
  std::string password_;
  std::atomic<int32_t> peer_value_{0};
  std::atomic<bool> incoming_compressed_{false};
  std::function<bool()> protection_check_;
  std::chrono::milliseconds host_record_wait_ = signin::kHostRecordWait;
  std::shared_ptr<signin::RecordWaitStream> record_wait_;  // guarded by state_mutex_
  std::atomic<bool> authentication_sent_{false};

  mutable std::mutex method_mutex_;
  std::string method_name_;                                           // guarded by method_mutex_
  std::optional<std::map<std::string, std::string>> method_parameters_;  // guarded by method_mutex_

  mutable std::mutex write_mutex_;
  std::shared_ptr<BlockingPipeStream> outgoing_;      // guarded by write_mutex_
  std::unique_ptr<signin::DeflatingWriter> writer_;  // guarded by write_mutex_
  bool channel_closed_ = false;                       // guarded by write_mutex_

  mutable std::mutex state_mutex_;
  std::shared_ptr<IChannelSender> sender_;            // guarded by state_mutex_
  std::shared_ptr<BlockingPipeStream> incoming_;      // guarded by state_mutex_
  std::shared_ptr<signin::NegotiationRecordReader> reader_;
  std::vector<Subscription> reader_subscriptions_;
  std::condition_variable read_done_wake_;
  bool read_done_ = false;                            // guarded by state_mutex_
  std::thread::id read_thread_id_;                    // guarded by state_mutex_
  bool stop_from_read_task_ = false;                  // guarded by state_mutex_
  PooledThread read_task_;                            // guarded by state_mutex_

  OwnerLogger log_;
};

}  // namespace korvi
