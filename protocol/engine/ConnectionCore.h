// The protocol engine of one connection: connects its transport, sends the
// opening messages, runs one receive loop that feeds 16384-byte blocks to its
// packet receiver, routes the decoded messages to events and channel
// participants, and reports its end once.
//
// Threads and locks:
// - The owner's thread constructs the core, sets the properties, registers the
//   channel participants and calls Start or AttachTransport; after that only
//   Close, SetCipher, StartEncryption, the forwarders and the getters.
// - One worker thread per start runs the connect task and then the receive
//   loop; every IPacketListener operation runs on it, in frame order.
// - close_mutex_ guards closed_, transport_ and upgrader_ against Close from
//   any thread. state_mutex_ guards the values the worker writes and other
//   threads read (sender, cipher, connect result, the peer's announcements).
//   No lock is held while an event is raised or while sending.
// - The destructor closes the connection and joins the worker.
//
// Lifetime: a core is made with Create and owned through the pointer it
// returns (or a shared_ptr made from it), so that deleting it always goes
// through this class's own delete. The owner may delete the core from inside
// one of its events, on the worker or a channel pump: the core is then closed
// at once, raises nothing more, and the worker frees it when it has finished
// (CoreLifetime). From any other thread the delete closes, joins and frees.
//
// A core serves one session: Start or AttachTransport after an earlier one, or
// after Close, is refused with InvalidOperationError; the owner makes a new core.
//
// Listener choices where several operations share a record shape: the
// two-byte message 0xFB stops a channel, 0xFC signals it and 0xFD is the byte
// notice; channel code 1 is the value notice to the channel's handler and code
// 4 the peer's channel request; channel code 2 closes the active source; channel
// code 129 is the channel block, 137 and short code 128 the block records; the
// one-int32 short operations 01, 12 and 23 are peer value, status and plain
// 32-bit value; 19 is the peer number and 27 the 64-bit value; 10 is the peer
// text, 13 the text notice. Short operations 11 and 30, channel codes 134, 136
// and 138 and the two-byte 0xFF are only logged.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/Guid.h"
#include "foundation/core/PooledThread.h"
#include "foundation/logging/OwnerLogger.h"
#include "protocol/packets/ChannelCipher.h"
#include "protocol/engine/ChannelParticipant.h"
#include "protocol/engine/ChannelRouter.h"
#include "protocol/packets/ChannelSender.h"
#include "protocol/engine/ConnectionCoreEvents.h"
#include "protocol/engine/ConnectionOptions.h"
#include "protocol/engine/CoreLifetime.h"
#include "protocol/engine/OpeningDeadline.h"
#include "protocol/packets/PacketListener.h"
#include "protocol/packets/PacketReceiver.h"
#include "protocol/engine/ReadinessTracker.h"
#include "protocol/packets/SendHold.h"
#include "protocol/engine/SendStall.h"
#include "protocol/transport/Transport.h"

namespace korvi {

class PacketSender;

// Blocks of the receive loop: one buffer of this size per connection.
constexpr std::size_t kReceiveBlockBytes = 16384;
// The reason byte an aborted connection gives its transport's disconnect.
constexpr uint8_t kAbortCloseReason = 1;

class ConnectionCore final : public ConnectionCoreEvents, public IPacketListener {
 public:
  static std::unique_ptr<ConnectionCore> Create(uint8_t mode, const ConnectionOptions& options = {});
  // Closes and frees the core, or, on one of the core's own threads while its
  // worker runs, closes it and leaves the freeing to the worker.
  static void operator delete(ConnectionCore* core, std::destroying_delete_t);
  ~ConnectionCore() override;
  ConnectionCore(const ConnectionCore&) = delete;
  ConnectionCore& operator=(const ConnectionCore&) = delete;

  // ---- Properties (set by the owner before Start) ----
  uint8_t Mode() const { return mode_; }
  void SetMode(uint8_t mode) { mode_ = mode; }
  ConnectionOptions Options() const { return options_; }
  void SetOptions(const ConnectionOptions& options) { options_ = options; }
  const Guid& SessionId() const { return session_id_; }
  void SetSessionId(const Guid& id) { session_id_ = id; }
  const std::string& ClientName() const { return client_name_; }
  void SetClientName(std::string text) { client_name_ = std::move(text); }
  const std::string& SessionText() const { return session_text_; }
  void SetSessionText(std::string text) { session_text_ = std::move(text); }
  const std::string& SessionExtraText() const { return session_extra_text_; }
  void SetSessionExtraText(std::string text) { session_extra_text_ = std::move(text); }
  const std::string& LeadingText() const { return leading_text_; }
  void SetLeadingText(std::string text) { leading_text_ = std::move(text); }
  const std::string& TrailingText() const { return trailing_text_; }
  void SetTrailingText(std::string text) { trailing_text_ = std::move(text); }
  // How long a send may wait for its turn at the stream before the connection
  // fails (kSendWaitLimit unless set; before Start).
  std::chrono::milliseconds SendWaitLimit() const { return send_wait_limit_; }
  void SetSendWaitLimit(std::chrono::milliseconds limit);
  // The list of 16-bit values the opening starts with; setting nothing keeps the old one.
  const std::optional<std::vector<uint16_t>>& OpeningObject() const { return opening_object_; }
  void SetOpeningObject(std::optional<std::vector<uint16_t>> items);

  // ---- Values learnt during the session (any thread) ----
  bool IsClosed() const { return closed_flag_.load(std::memory_order_acquire); }
  Guid SessionValue() const;
  Guid HostId1() const;
  Guid HostId2() const;
  std::string HostText1() const;
  bool EncryptionAnnounced() const { return encryption_announced_.load(); }
  int64_t PeerNumber() const { return peer_number_.load(); }
  // The peer's 64-bit value, or none until the peer has sent one (0 is a value too).
  std::optional<int64_t> ReceivedPeerNumber() const;
  Guid PeerGuid() const;
  uint16_t PeerVersion() const { return peer_version_.load(); }
  int32_t PeerReason() const { return peer_reason_.load(); }
  TransportKind Kind() const { return kind_; }
  std::shared_ptr<IChannelSender> Sender() const;

  // ---- Cipher ----
  std::shared_ptr<IChannelCipher> Cipher() const;
  // Stores the cipher without installing it on the receiver and sender.
  void SetCipherField(std::shared_ptr<IChannelCipher> cipher);
  // Stores the cipher and installs it on the receiver and the sender; the
  // sender must exist (InvalidOperationError otherwise).
  void SetCipher(std::shared_ptr<IChannelCipher> cipher);
  // Switches the sending direction's encryption on (see IChannelSender).
  void StartEncryption();

  // ---- Channel participants (owner's thread, before Start) ----
  void RegisterChannelHandler(std::shared_ptr<IChannelHandler> handler);
  void RegisterChannel(std::shared_ptr<IChannelSource> source);

  // ---- Lifecycle ----
  // Checks the arguments (InvalidArgumentError, nothing stored), stores them,
  // resets the session state and starts the worker: connect, create the
  // sender, send the opening messages, run the receive loop. Returns at once.
  // InvalidOperationError when the core has served a session or was closed.
  void Start(std::shared_ptr<ITransport> transport, TransportKind kind, const std::string& host, int32_t port,
             std::any relaySettings);
  // For a transport that is already connected: creates the sender at once and
  // starts the receive loop; no opening message is sent.
  void AttachTransport(std::shared_ptr<ITransport> transport);
  // Ends the connection: the first call disposes the upgrader and tells the
  // transport to disconnect, so the receive loop ends; later calls only log.
  void Close(uint8_t reason);
  // The owner ends in order and calls Close next: the peer is told that the
  // current channel closes, so it does not take the end for a failure.
  void PrepareClose();
  // Ends the connection with a result code of the owner's: the peer is told
  // the code (the same reason record it announces its own end with), the
  // connection closes as an abort, and the end is reported with the code.
  void Abort(int32_t code);
  // The sign-in's channel has closed on the owner's side after the sign-in
  // handed its security over (owners call it only then). The engine keeps
  // the fact; nothing more travels on that channel.
  void SignInChannelClosed();
  bool SignInChannelHasClosed() const { return sign_in_channel_closed_.load(); }
  // True unless the transport is encrypted from the start (kinds 2 and 4).
  bool IsUnsecuredTransport() const;

  // ---- Forwarders to the sender ----
  // The close of the channel this side is on (the current one, or while
  // none is, the one it opened itself), after which no channel opens: false
  // when it is on none.
  bool CloseCurrentChannel();

  // ---- Opening messages ----
  void SendOpeningSequence();
  void SendShortOpening();
  // InvalidArgumentError for a text of the opening too long for its record.
  void RefuseTextsTooLongForTheOpening() const;

  // ---- The owner's pending text ----
  // Takes the owner's pending text once the transport has connected and
  // sends it to the peer in its own record (ClientTexts.h); an empty text
  // sends nothing. InvalidArgumentError for a text too long for that record,
  // InvalidOperationError before the connection has its sender.
  void SubmitPendingText(std::string_view text);
  // InvalidArgumentError for a pending text too long for its record, so that
  // an owner can refuse it before anything starts.
  static void RefusePendingTextTooLong(std::string_view text);

  // ---- IPacketListener ----
  void OnChunkData(std::span<const uint8_t> payload) override;
  void OnShortMessage01(const ShortRecord15& record) override;
  void OnShortMessage02(const ShortRecord6& record) override;
  void OnShortMessage03(const ShortRecord2& record) override;
  void OnShortMessage04(const ShortRecord18& record) override;
  void OnShortMessage05(const ShortRecord1& record) override;
  void OnShortMessage06(const ShortRecord64& record) override;
  void OnShortMessage07() override;
  void OnShortMessage08(const ShortRecord7& record) override;
  void OnShortMessage09(const ShortRecord7& record) override;
  void OnShortMessage10(const ShortRecord9& record) override;
  void OnShortMessage11(const ShortRecord3& record) override;
  void OnShortMessage12(const ShortRecord66& record) override;
  void OnShortMessage13(const ShortTextRecord& record) override;
  void OnShortMessage14(const ShortRecord130& record) override;
  void OnShortMessage15(const ShortRecord130& record) override;
  void OnShortMessage16(const ShortRecordA& record) override;
  void OnShortMessage17(const ShortRecordA& record) override;
  void OnShortMessage18(const ShortRecord77& record) override;
  void OnShortMessage19(const ShortRecord65& record) override;
  void OnShortMessage20(const ShortRecord69& record) override;
  void OnShortMessage21(const ShortRecord128& record) override;
  void OnShortMessage22() override;
  void OnShortMessage23(const ShortRecord68& record) override;
  void OnShortMessage24(const ShortRecord73& record) override;
  void OnShortMessage25(const ShortRecord76& record) override;
  void OnShortMessage26(const ShortRecordB& record) override;
  void OnShortMessage27(const ShortRecordC& record) override;
  void OnShortMessage28() override;
  void OnShortMessage29() override;
  void OnShortMessage30(const ShortRecord129& record) override;
  void OnChannelMessage1(const ChannelRecord1& record) override;
  void OnChannelMessage2(const ChannelRecord2& record) override;
  void OnChannelMessage3(const ChannelOpenMessage& record) override;
  void OnChannelMessage4(const ChannelRecord4& record) override;
  void OnChannelMessage64(const ChannelRecord64& record) override;
  void OnChannelMessage66(const ChannelRecord66& record) override;
  void OnChannelMessage128(const ChannelRecord128& record) override;
  void OnChannelMessage129(const ChannelRecord129& record) override;
  void OnChannelMessage134(const ChannelRecord134& record) override;
  void OnChannelMessage135(const ChannelRecord135& record) override;
  void OnChannelMessage136(const ChannelRecord136& record) override;
  void OnChannelMessage137(const ChannelRecord137& record) override;
  void OnChannelMessage138(const ChannelRecord138& record) override;
  void OnChannelMessage160(const ChannelRecord160& record) override;
  void OnChannelMessage161(const ChannelRecord161& record) override;
  void OnTwoByteMessageFB(const TwoByteRecord& record) override;
  void OnTwoByteMessageFC(const TwoByteRecord& record) override;
  void OnTwoByteMessageFD(const TwoByteRecord& record) override;
  void OnTwoByteMessageFF(const ByteMessageFF& record) override;
  void OnFiveByteMessageFE(const Int32MessageFE& record) override;

 private:
  ConnectionCore(uint8_t mode, const ConnectionOptions& options);
  static void Destroy(ConnectionCore* core);

  static void SendEndReason(IChannelSender& sender, int32_t code);

  // The failure report: raises ConnectionFailed at most once per session.
  void ReportFailure(std::exception_ptr error);

  // ConnectionCore.cpp
  std::shared_ptr<ITransport> CurrentTransport() const;
  std::shared_ptr<PacketSender> CurrentPacketSender() const;
  void RefuseSecondSession() const;
  void ResetSessionState();
  void LaunchWorker(bool connectFirst);
  void CreateSender();
  void AttachSenderToHandlers();
  void RaiseStatusChanged(int32_t status);

  // ConnectionCoreTasks.cpp: the worker, the receive loop and the end report.
  void RunWorker(std::stop_token stop, bool connectFirst);
  void ConnectTask(std::stop_token stop);
  void ReceiveLoop(std::stop_token stop);
  // The failure kept by a stuck send or by the opening's deadline, once.
  std::exception_ptr TakeKeptFailure();
  void NotifyEnded(int32_t code);

  // ConnectionCoreChannels.cpp: channel routing and the channel pump.
  ChannelRouter::PumpHooks PumpHooks();
  void OnChannelOpenRequest(uint8_t channel, uint16_t value);
  void OpenChannel(uint8_t channel, int32_t value);

  // ConnectionCoreReadiness.cpp: the peer's announcements and the readiness check.
  ReadinessTracker::Actions ReadinessActions();
  void ResetReadiness();
  void MarkOpeningSent();
  void CheckReady();
  void RaiseSessionEvents();

  // ConnectionCoreUpgrade.cpp: the in-place upgrade; the receive loop asks
  // after each block whether to switch to the upgraded stream.
  void RefuseUnexpectedUpgrade(std::string_view message);
  // `answer`, when given, tells the peer the handshake follows; it is sent
  // with the other senders already held.
  void UpgradeStream(std::function<void()> answer);
  std::shared_ptr<Stream> TakePendingUpgradedStream();
  void OnStreamSwitched();

  // Fixed at construction or by the owner before Start.
  uint8_t mode_;
  ConnectionOptions options_;
  Guid session_id_;
  std::string client_name_;
  std::string session_text_;
  std::string session_extra_text_;
  std::string leading_text_;
  std::string trailing_text_;
  std::optional<std::vector<uint16_t>> opening_object_;
  std::string host_;
  int32_t port_ = 0;
  TransportKind kind_ = TransportKind::WebSocket;
  std::any relay_settings_;
  std::chrono::milliseconds send_wait_limit_ = kSendWaitLimit;

  OwnerLogger log_;

  mutable std::mutex close_mutex_;
  bool closed_ = false;                    // guarded by close_mutex_
  std::atomic<bool> closed_flag_{false};   // mirror of closed_ for lock-free readers
  std::shared_ptr<ITransport> transport_;  // guarded by close_mutex_ for Close; fixed while the worker runs
  std::shared_ptr<IStreamUpgrader> upgrader_;  // guarded by close_mutex_

  mutable std::mutex state_mutex_;
  std::shared_ptr<PacketSender> sender_;       // guarded by state_mutex_
  std::shared_ptr<IChannelCipher> cipher_;     // guarded by state_mutex_
  std::any connect_result_info_;               // guarded by state_mutex_
  TransportKind connect_result_kind_ = TransportKind::WebSocket;  // guarded by state_mutex_
  Guid session_value_;                         // guarded by state_mutex_
  Guid host_id1_;                              // guarded by state_mutex_
  Guid host_id2_;                              // guarded by state_mutex_
  std::string host_text1_;                     // guarded by state_mutex_
  std::string host_text2_;                     // guarded by state_mutex_
  Guid peer_guid_;                             // guarded by state_mutex_

  std::atomic<bool> encryption_announced_{false};
  std::atomic<int64_t> peer_number_{0};
  // Set after peer_number_, so a reader that sees it set sees the number.
  std::atomic<bool> peer_number_received_{false};
  std::atomic<uint16_t> peer_version_{0};
  std::atomic<int32_t> peer_reason_{0};
  std::atomic<bool> failure_reported_{false};
  std::atomic<bool> sign_in_channel_closed_{false};
  // The owner's code of an Abort; the end is reported with it.
  std::atomic<int32_t> abort_code_{0};

  // A send that waited past its limit: kept for the receive loop's report.
  std::shared_ptr<SendStall> stall_ = std::make_shared<SendStall>();
  // The host's opening announcements share the connect's deadline.
  OpeningDeadline opening_;
  // On from the start of an in-place handshake until the sender writes to the
  // upgraded stream; the channel pump's sends wait meanwhile.
  std::shared_ptr<SendHold> send_hold_ = std::make_shared<SendHold>();

  // The received flags, the readiness check and the held channel request.
  ReadinessTracker readiness_;
  // The channel participants, the current handler, the active source and its pump.
  ChannelRouter channels_;

  // In-place upgrade: written inside a block's processing, read by the loop after it.
  std::shared_ptr<Stream> upgraded_stream_;
  bool stream_switch_pending_ = false;

  PacketReceiver receiver_;
  bool started_ = false;  // owner's thread: Start or AttachTransport has run
  CoreLifetime lifetime_;
  PooledThread worker_;  // last member: joined before the others are destroyed
};

}  // namespace korvi
