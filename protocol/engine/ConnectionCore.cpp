// Construction, properties, start, attach and close of the connection core.
#include "protocol/engine/ConnectionCore.h"

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/core/KorviError.h"
#include "protocol/packets/PacketSender.h"

namespace korvi {
namespace {

using log_module::kConnection;
using log_module::kMessages;

}  // namespace

ConnectionCore::ConnectionCore(uint8_t mode, const ConnectionOptions& options)
    : mode_(mode), options_(options), client_name_(NetClientLog().Name()), log_(NetClientLog(), this),
      readiness_(ReadinessActions()), channels_(PumpHooks()), receiver_(*this) {
  send_hold_->OnStuck([stall = stall_](std::exception_ptr error) { stall->Report(std::move(error)); });
  log_.Debug(kConnection, "created in mode {0}", mode);
  log_.Debug(kMessages, "initial state set");
}

std::unique_ptr<ConnectionCore> ConnectionCore::Create(uint8_t mode, const ConnectionOptions& options) {
  return std::unique_ptr<ConnectionCore>(new ConnectionCore(mode, options));
}

void ConnectionCore::operator delete(ConnectionCore* core, std::destroying_delete_t) {
  if (core->lifetime_.OnOwnThread()) {
    // Deleted from one of its own events: nothing may reach the owner after
    // this returns, and the connection ends so the worker can finish.
    core->DropSubscribers();
    try {
      core->Close(0);
    } catch (...) {
      // The transport failed to disconnect; the destructor stops the worker anyway.
    }
    if (core->lifetime_.LetGoIfWorkerRuns()) return;  // the worker frees it; touch nothing more
  }
  Destroy(core);
}

void ConnectionCore::Destroy(ConnectionCore* core) {
  core->~ConnectionCore();
  ::operator delete(static_cast<void*>(core));
}

ConnectionCore::~ConnectionCore() {
  try {
    Close(0);
  } catch (...) {
    // The transport failed to disconnect; stopping the worker below still ends the loop.
  }
  worker_.request_stop();
  if (worker_.joinable()) {
    // Freed by its own worker as its last act: a thread never joins itself.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else {
      worker_.join();
    }
  }
  // The pump reports its failures through this core: stop it while all of it is alive.
  channels_.StopPump();
}

void ConnectionCore::SetSendWaitLimit(std::chrono::milliseconds limit) {
  send_wait_limit_ = limit;
  send_hold_->SetLimit(limit);
}

void ConnectionCore::SetOpeningObject(std::optional<std::vector<uint16_t>> items) {
  if (items) opening_object_ = std::move(items);
}

Guid ConnectionCore::SessionValue() const {
  std::lock_guard lock(state_mutex_);
  return session_value_;
}

Guid ConnectionCore::HostId1() const {
  std::lock_guard lock(state_mutex_);
  return host_id1_;
}

Guid ConnectionCore::HostId2() const {
  std::lock_guard lock(state_mutex_);
  return host_id2_;
}

std::string ConnectionCore::HostText1() const {
  std::lock_guard lock(state_mutex_);
  return host_text1_;
}

Guid ConnectionCore::PeerGuid() const {
  std::lock_guard lock(state_mutex_);
  return peer_guid_;
}

std::shared_ptr<IChannelSender> ConnectionCore::Sender() const { return CurrentPacketSender(); }

std::shared_ptr<PacketSender> ConnectionCore::CurrentPacketSender() const {
  std::lock_guard lock(state_mutex_);
  return sender_;
}

std::shared_ptr<IChannelCipher> ConnectionCore::Cipher() const {
  std::lock_guard lock(state_mutex_);
  return cipher_;
}

void ConnectionCore::SetCipherField(std::shared_ptr<IChannelCipher> cipher) {
  std::lock_guard lock(state_mutex_);
  cipher_ = std::move(cipher);
}

void ConnectionCore::SetCipher(std::shared_ptr<IChannelCipher> cipher) {
  log_.Debug(kConnection, "installing cipher {0}", static_cast<const void*>(cipher.get()));
  std::shared_ptr<PacketSender> sender;
  {
    std::lock_guard lock(state_mutex_);
    cipher_ = cipher;
    sender = sender_;
  }
  if (!sender) throw InvalidOperationError("the cipher can only be installed once the connection has a sender");
  receiver_.SetCipher(cipher);
  sender->SetCipher(std::move(cipher));
}

void ConnectionCore::StartEncryption() {
  log_.Debug(kConnection, "starting encryption");
  if (auto sender = Sender()) sender->StartEncryption();
}

std::shared_ptr<ITransport> ConnectionCore::CurrentTransport() const {
  std::lock_guard lock(close_mutex_);
  return transport_;
}

bool ConnectionCore::IsUnsecuredTransport() const {
  const std::shared_ptr<ITransport> transport = CurrentTransport();
  return !transport || !IsEncryptedFromStart(transport->Kind());
}

void ConnectionCore::Start(std::shared_ptr<ITransport> transport, TransportKind kind, const std::string& host,
                           int32_t port, std::any relaySettings) {
  if (!transport) throw InvalidArgumentError("transport");
  if (session_id_.IsEmpty()) throw InvalidArgumentError("SessionId");
  if (session_text_.empty()) throw InvalidArgumentError("SessionText");
  if (client_name_.empty()) throw InvalidArgumentError("ClientName");
  // A text the opening cannot carry would fail the connect halfway, after
  // the transport has connected; it is refused before anything starts.
  RefuseTextsTooLongForTheOpening();
  RefuseSecondSession();

  log_.Debug(kConnection, "start over transport {0}, kind {1}, host {2}, port {3}",
             static_cast<const void*>(transport.get()), static_cast<int32_t>(kind), host, port);
  {
    std::lock_guard lock(close_mutex_);
    transport_ = std::move(transport);
  }
  host_ = host;
  port_ = port;
  kind_ = kind;
  relay_settings_ = std::move(relaySettings);
  ResetSessionState();
  LaunchWorker(true);
}

void ConnectionCore::AttachTransport(std::shared_ptr<ITransport> transport) {
  if (!transport) throw InvalidArgumentError("transport");
  RefuseSecondSession();

  log_.Debug(kConnection, "attaching connected transport {0}", static_cast<const void*>(transport.get()));
  ResetSessionState();
  {
    std::lock_guard lock(close_mutex_);
    transport_ = std::move(transport);
  }
  CreateSender();
  AttachSenderToHandlers();
  LaunchWorker(false);
}

void ConnectionCore::ResetSessionState() {
  failure_reported_.store(false);
  {
    std::lock_guard lock(state_mutex_);
    session_value_ = options_.SessionValue().value_or(Guid{});
  }
  ResetReadiness();
}

void ConnectionCore::RefuseSecondSession() const {
  // A second session would inherit the first one's pump, parser state, channel
  // handler and peer reason, and a closed core would never disconnect it.
  if (started_) throw InvalidOperationError("a connection core serves one session; make a new core");
  if (IsClosed()) throw InvalidOperationError("the connection core is closed; make a new core");
}

void ConnectionCore::LaunchWorker(bool connectFirst) {
  started_ = true;
  lifetime_.WorkerStarting();
  // A pool thread: the connect does not wait for a thread to be made.
  worker_ = PooledThread([this, connectFirst](std::stop_token stop) { RunWorker(stop, connectFirst); });
}

void ConnectionCore::CreateSender() {
  const std::shared_ptr<ITransport> transport = CurrentTransport();
  // Every send of another thread waits while an in-place handshake owns the
  // stream; a send that waits past the limit fails the connection.
  const std::shared_ptr<Stream> stream = transport->GetStream();
  stall_->Watch(stream);
  SendWaits waits;
  waits.limit = send_wait_limit_;
  waits.onStuck = [stall = stall_](std::exception_ptr error) { stall->Report(std::move(error)); };
  auto sender = std::make_shared<PacketSender>(stream, IsUnsecuredTransport(), transport->FlushAfterWrite(),
                                               send_hold_, std::move(waits));
  std::lock_guard lock(state_mutex_);
  sender_ = std::move(sender);
}

void ConnectionCore::RaiseStatusChanged(int32_t status) {
  log_.Debug(kMessages, "status {0}", status);
  StatusChanged.RaiseWith([&] { return StatusChangedArgs{status}; });
}

void ConnectionCore::PrepareClose() {
  log_.Debug(kMessages, "preparing an orderly close");
  if (IsClosed()) return;
  CloseCurrentChannel();
}

void ConnectionCore::Abort(int32_t code) {
  log_.Debug(kMessages, "abort with {0:#x}", static_cast<uint32_t>(code));
  if (IsClosed()) return;
  abort_code_.store(code);
  // The sender drops a write that fails, so the close follows in any case.
  if (const auto sender = Sender()) SendEndReason(*sender, code);
  Close(kAbortCloseReason);
}

void ConnectionCore::SignInChannelClosed() {
  log_.Debug(kMessages, "the sign-in channel has closed");
  sign_in_channel_closed_.store(true);
}

void ConnectionCore::Close(uint8_t reason) {
  log_.Debug(kMessages, "close with reason {0}", reason);
  // An end of ours is no host that failed to announce itself.
  opening_.Settle();
  std::shared_ptr<ITransport> transport;
  std::shared_ptr<IStreamUpgrader> upgrader;
  {
    std::lock_guard lock(close_mutex_);
    if (closed_) return;
    closed_ = true;
    closed_flag_.store(true, std::memory_order_release);
    transport = transport_;
    upgrader = upgrader_;
  }
  if (upgrader) upgrader->Close();
  // Nothing waits for a turn at the stream any more: a handshake cut short or
  // a write that never returns must not keep the other senders waiting.
  send_hold_->Close();
  if (const auto sender = CurrentPacketSender()) sender->Close();
  if (transport) transport->Disconnect(reason);
  log_.Debug(kMessages, "closed");
}

}  // namespace korvi
