/*
 * Runs the client's side of the sign-in over a channel of its own. Receive puts the peer's bytes
 * into a pipe; once the peer opens the channel, a pool task decodes them into records, and the
 * answers subscribed to the record reader run on that task. Their replies go through a deflating
 * writer into the outgoing pipe that GetStream creates, so that pipe must exist before a record
 * can be sent. Results leave as the events Completed, Finished and Failed, while Stopped and
 * Closed report the end of reading and of the channel. state_mutex_ guards the reading side,
 * write_mutex_ the outgoing side.
 */
#include "client/signin/AuthNegotiator.h"

#include <array>
#include <chrono>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "client/signin/SignInLimits.h"
#include "client/signin/SignInPayloads.h"
#include "client/signin/SignInRecordTable.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/logging/LogModules.h"
#include "foundation/platform/PlatformFacts.h"
#include "protocol/wire/ChannelMessages.h"

namespace korvi {

using namespace result_code;
namespace {

using log_module::kClientConnection;
using namespace signin;

// A version text that names all three of these refuses the sign-in.
constexpr std::array<std::string_view, 3> kRefusedVersionTexts = {"legacy", "sign-in", "disabled"};
// The client's own highest version, which caps the peer's in the log.
constexpr uint32_t kLoggedVersionCap = kHighestVersion;

// A case-sensitive search in which the order does not matter: "legacy sign-in is disabled" gives
// true, "sign-in disabled" gives false because "legacy" is absent.
bool ContainsAll(std::string_view text) {
  for (const auto fixed : kRefusedVersionTexts) {
    if (text.find(fixed) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

// Only stores its inputs; nothing is sent or read until the channel is opened. With both flags
// false the client waits for the peer's first record and merely answers. The security object and
// the credentials may be null, and the steps that need them check for it.
AuthNegotiator::AuthNegotiator(bool startOnOpen, bool credentialMode,
                               std::shared_ptr<INegotiationCredentials> credentials,
                               std::shared_ptr<INegotiationSecurity> security, uint16_t sessionKind,
                               std::string connectArgument)
    : start_on_open_(startOnOpen),
      credential_mode_(credentialMode),
      credentials_(std::move(credentials)),
      security_(std::move(security)),
      session_kind_(sessionKind),
      connect_argument_(std::move(connectArgument)),
      log_(NetClientLog(), this) {
  log_.Debug(kClientConnection, "sign-in negotiator: start on open {0}, credential mode {1}", startOnOpen,
             credentialMode);
}

// The read task works on this object, so destruction waits until it has ended, except when it
// happens on that task itself.
AuthNegotiator::~AuthNegotiator() { EndReading(); }

// Ends the read without draining and without raising Stopped. The task is taken out under the lock
// but joined outside it, because ReadLoop needs state_mutex_ for its last steps and a join under
// the lock would never return.
void AuthNegotiator::EndReading() {
  std::shared_ptr<BlockingPipeStream> incoming;
  PooledThread task;
  {
    std::lock_guard lock(state_mutex_);
    incoming = incoming_;
    read_task_.request_stop();
    if (read_task_.joinable() && read_task_.get_id() == std::this_thread::get_id()) {
      // A task cannot join itself, so a call from one of its own answers lets it go.
      read_task_.detach();
    } else {
      // Taken out, so that two callers never join the same task.
      task = std::move(read_task_);
    }
  }
  // Closed before the join, so that a read still waiting for bytes can end.
  if (incoming) incoming->Close();
  if (task.joinable()) task.join();
}

uint8_t AuthNegotiator::Channel() const { return kSignInChannel; }

std::string AuthNegotiator::MethodName() const {
  std::lock_guard lock(method_mutex_);
  return method_name_;
}

// Stays true after the read has ended, because reader_ is not cleared.
bool AuthNegotiator::ReadStarted() const {
  std::lock_guard lock(state_mutex_);
  return reader_ != nullptr;
}

// Returns a copy, so that callers use the sender without holding state_mutex_.
std::shared_ptr<IChannelSender> AuthNegotiator::KeptSender() const {
  std::lock_guard lock(state_mutex_);
  return sender_;
}

// The first sender is kept; a later one, or a null one, changes nothing. Open follows the same
// rule.
void AuthNegotiator::AttachSender(std::shared_ptr<IChannelSender> sender) {
  log_.Debug(kClientConnection, "sender attached to the sign-in channel");
  std::lock_guard lock(state_mutex_);
  if (!sender_ && sender) sender_ = std::move(sender);
}

// Prepares the receiving side and then announces the channel to the peer. Without a sender only
// the local part is done.
void AuthNegotiator::Open(std::shared_ptr<IChannelSender> sender, int32_t value) {
  log_.Debug(kClientConnection, "sign-in channel opening, peer value {0}", value);
  // Kept for OnChannelOpened, which compares it with the lowest peer value that allows the
  // credential-mode start.
  peer_value_ = value;
  {
    std::lock_guard lock(state_mutex_);
    if (!sender_ && sender) sender_ = std::move(sender);
  }
  // Has to precede the open message: the peer may answer at once, and Receive drops bytes that
  // find no pipe.
  PrepareIncoming();
  const auto kept = KeptSender();
  if (!kept) return;
  kept->SendChannelNotice1(kSignInChannel);
  // Announces Zlib for the client's direction, which must match the DeflatingWriter that GetStream
  // sets up.
  kept->SendChannelOpen(kSignInChannel, ChannelEncoding::Zlib, kChannelOpenParameter);
}

// Creates the outgoing pipe and its writer on the first call and returns the same pipe afterwards.
// Until then writer_ is null and records are dropped with a warning.
std::shared_ptr<Stream> AuthNegotiator::GetStream() {
  std::lock_guard lock(write_mutex_);
  if (!outgoing_) {
    outgoing_ = std::make_shared<BlockingPipeStream>(kPipeCapacity);
    writer_ = std::make_unique<DeflatingWriter>(outgoing_);
    // If the channel was closed before anyone asked for the stream, the caller gets one that is
    // already at its end and does not wait for bytes that cannot come.
    if (channel_closed_) outgoing_->Close();
  }
  return outgoing_;
}

void AuthNegotiator::PrepareOutgoing() { GetStream(); }

// Called by both Open and OnChannelOpened. Whichever is first creates the pipe, so bytes that
// arrived in between are kept.
std::shared_ptr<Stream> AuthNegotiator::PrepareIncoming() {
  std::lock_guard lock(state_mutex_);
  if (!incoming_) {
    log_.Debug(kClientConnection, "sign-in channel ready for the peer's bytes");
    incoming_ = std::make_shared<BlockingPipeStream>(kPipeCapacity);
  }
  return incoming_;
}

// Copies the state it needs under the two locks, one after the other, and writes with neither
// held.
void AuthNegotiator::Receive(std::span<const uint8_t> data) {
  std::shared_ptr<BlockingPipeStream> incoming;
  bool readEnded = false;
  {
    std::lock_guard lock(state_mutex_);
    incoming = incoming_;
    // read_done_ counts only while the task object is still here; before the first start and after
    // a completed stop the task is not joinable.
    readEnded = read_task_.joinable() && read_done_;
  }
  bool closed = false;
  {
    std::lock_guard lock(write_mutex_);
    closed = channel_closed_;
  }
  if (closed) {
    log_.Warning(kClientConnection, "{0} sign-in bytes arrived after the channel was closed; not read",
                 data.size());
    return;
  }
  if (readEnded) {
    // Nobody reads the pipe any more: writing would block the connection once it is full.
    log_.Warning(kClientConnection, "{0} sign-in bytes arrived after the sign-in read ended; dropped", data.size());
    return;
  }
  if (!incoming) {
    log_.Warning(kClientConnection, "{0} sign-in bytes arrived before the channel was ready; dropped", data.size());
    return;
  }
  // May block until the reader makes room, so no lock may be held: the reader's answers need them.
  // ReadLoop closes the pipe when it ends, which releases a writer waiting here.
  incoming->Write(data);
}

// Builds the reading chain for the peer's encoding, starts the reader and then chooses the
// client's first record. Credential mode has two special starts; everything else that starts on
// open falls through to the key offer.
void AuthNegotiator::OnChannelOpened(const ChannelOpenMessage& record) {
  const auto encoding = static_cast<uint16_t>(record.encoding);
  log_.Debug(kClientConnection, "peer opened channel {0}: encoding {1}, parameter {2}", record.channel, encoding,
             record.parameter);
  // Refused before any pipe or task is set up, since the bytes could not be decoded.
  if (record.encoding != ChannelEncoding::Plain && record.encoding != ChannelEncoding::Zlib) {
    log_.Error(kClientConnection, "sign-in channel encoding {0} is not supported", encoding);
    throw ProtocolException("sign-in channel encoding " + std::to_string(encoding) + " is not supported");
  }
  incoming_compressed_ = record.encoding == ChannelEncoding::Zlib;
  std::shared_ptr<Stream> source = PrepareIncoming();
  // The wait per record sits under the inflater, where the host's bytes arrive.
  auto recordWait = std::make_shared<RecordWaitStream>(source, host_record_wait_);
  source = recordWait;
  // The limit bounds how much a compressed stream may expand to.
  if (incoming_compressed_) source = std::make_shared<InflatingStream>(source, kMaxInflatedChannelBytes);
  // Runs before anything is sent below, so the answer to the first record finds its subscribers.
  StartReader(source, recordWait);

  // Neither flag set: the peer speaks first.
  if (!start_on_open_ && !credential_mode_) return;
  // A peer with a lower value does not get the credential-mode start and is treated like an
  // ordinary one.
  if (credential_mode_ && peer_value_ >= kCredentialModePeerValue) {
    if (!transport_ || !credentials_) {
      log_.Error(kClientConnection, "credential-mode sign-in without transport or credentials");
      throw ProtocolException("credential-mode sign-in needs the transport and the credentials");
    }
    const bool transportCheck = IsEncryptedFromStart(transport_->Kind());
    // On a transport encrypted from the start, any one of these three settings is enough to choose
    // the credential start. With none of them set, the key offer follows.
    if (transportCheck &&
        (credentials_->SignInFlagA() || credentials_->SignInFlagB() || credentials_->TransportRequired())) {
      CredentialStartStep();
      return;
    }
    // The credentials demand a transport this link does not offer, so the host is told and the
    // sign-in finishes as refused. A plain link without that demand goes on to the key offer.
    if (!transportCheck && credentials_->TransportRequired()) {
      RefusalStep();
      Finish(kSignInChannelRefused);
      return;
    }
  }
  if (!security_) {
    log_.Error(kClientConnection, "sign-in start without a security object");
    throw ProtocolException("the sign-in start needs a security object");
  }
  SendKeyOffer();
}

void AuthNegotiator::OnChannelValue(const ChannelRecord1& record) {
  log_.Debug(kClientConnection, "sign-in channel value {0}", record.value);
}

void AuthNegotiator::OnChannelStopped() { log_.Debug(kClientConnection, "peer stopped the sign-in channel"); }
void AuthNegotiator::OnChannelSignal() { log_.Debug(kClientConnection, "sign-in channel signalled"); }
// Only logged: Closed is raised by CloseChannel on this side, not by the peer's close.
void AuthNegotiator::OnChannelClosed() { log_.Debug(kClientConnection, "peer closed the sign-in channel"); }

void AuthNegotiator::SendChannelValue() {
  log_.Debug(kClientConnection, "sending the sign-in channel value");
  if (const auto sender = KeptSender()) sender->SendChannelValue(kSignInChannel, kChannelValue);
}

void AuthNegotiator::SendChannelRequest() {
  if (const auto sender = KeptSender()) sender->SendChannelNotice1(kSignInChannel);
}

// Takes over the finished chain and starts the one read task. A repeated open by the peer leaves
// the current reader in place and drops the new one.
void AuthNegotiator::StartReader(std::shared_ptr<Stream> source, std::shared_ptr<RecordWaitStream> recordWait) {
  auto reader = std::make_shared<NegotiationRecordReader>(std::move(source));
  std::lock_guard lock(state_mutex_);
  // Stays joinable after the loop has ended, until EndReading or StopNegotiation takes the task
  // out, so an ended read is not replaced by a second open either.
  if (read_task_.joinable()) {
    log_.Warning(kClientConnection, "the peer opened the sign-in channel again; the running read goes on");
    return;
  }
  reader_ = reader;
  record_wait_ = std::move(recordWait);
  // Subscribed before the task starts, so that the first record already has its answer.
  SubscribeAnswers(*reader_);
  // Cleared before the task exists; a value left from an earlier read would make Receive drop the
  // new bytes.
  read_done_ = false;
  // A pool thread, so that the first record is not kept waiting for a new thread.
  read_task_ = PooledThread([this](std::stop_token stop) { ReadLoop(stop); });
  // The loop's first act is to take state_mutex_, held here, so the id is set before any answer
  // can call StopNegotiation.
  read_thread_id_ = read_task_.get_id();
}

// Reads record after record until the reader reports the end, a stop is requested or an error
// occurs. The answers run inside ReadNext, so an exception thrown by an answer ends the loop just
// like bad input.
void AuthNegotiator::ReadLoop(std::stop_token stop) {
  std::shared_ptr<NegotiationRecordReader> reader;
  std::shared_ptr<RecordWaitStream> recordWait;
  {
    std::lock_guard lock(state_mutex_);
    reader = reader_;
    recordWait = record_wait_;
  }
  // A read that ends on a failure is reported as Failed as well as answered
  // with record 105: otherwise the connection would wait for an outcome
  // that never comes.
  std::exception_ptr failure;
  while (!stop.stop_requested()) {
    try {
      // Starts the wait anew for each record, so the limit applies to one record and not to the
      // whole sign-in.
      if (recordWait) recordWait->StartRecord();
      if (reader->ReadNext(stop)) break;
    } catch (const OperationCanceledError&) {
      break;
    } catch (const ResultCodeException& error) {
      // A stop closes the pipe, which can surface as a read error; that is the wanted end and not
      // a failure. The handlers below make the same check.
      if (stop.stop_requested()) break;
      log_.Error(kClientConnection, "sign-in read ended: {0}", error.what());
      // This error keeps its own code, both in the record to the host and in Failed. The handler
      // below replaces other codes with kSignInReaderFailed.
      SendResultCode(error.Code());
      failure = std::current_exception();
      break;
    } catch (const KorviError& error) {
      if (stop.stop_requested()) break;
      log_.Error(kClientConnection, "sign-in input failed: {0}", error.what());
      SendResultCode(kSignInReaderFailed);
      failure = std::make_exception_ptr(ResultCodeException(kSignInReaderFailed, error.what()));
      break;
    } catch (const std::exception& error) {
      if (stop.stop_requested()) break;
      log_.Error(kClientConnection, "sign-in read failed: {0}", error.what());
      // Errors of this kind are reported to subscribers only; no record goes to the host.
      failure = std::make_exception_ptr(ResultCodeException(kSignInReaderFailed, error.what()));
      break;
    }
  }
  if (failure) {
    // An exception from a subscriber must not skip the clean-up below, or StopNegotiation would
    // wait for a read_done_ that is never set.
    try {
      Failed.RaiseWith([&] { return NegotiationFailedEventArgs{failure}; });
    } catch (const std::exception& error) {
      log_.Error(kClientConnection, "reporting the sign-in failure failed: {0}", error.what());
    }
  }
  bool raiseStopped = false;
  std::shared_ptr<BlockingPipeStream> incoming;
  {
    std::lock_guard lock(state_mutex_);
    // Set under the same lock as the look at stop_from_read_task_: StopNegotiation either sees the
    // read running and leaves the flag, or sees it done.
    read_done_ = true;
    raiseStopped = stop_from_read_task_;
    incoming = incoming_;
  }
  // Wakes a Receive that waits for room nobody will make any more.
  if (incoming) incoming->Close();
  read_done_wake_.notify_all();
  // Raised last and without a lock, since a subscriber may call back into the negotiator.
  if (raiseStopped) Stopped.Raise(NoArgs{});
}

// Ends the read in an orderly way: drain, request the stop, close the pipe, wait, join, then raise
// Stopped. If no task is there, as on a second call, it returns without an event.
void AuthNegotiator::StopNegotiation() {
  log_.Debug(kClientConnection, "stopping the sign-in");
  std::shared_ptr<BlockingPipeStream> incoming;
  {
    std::lock_guard lock(state_mutex_);
    if (!read_task_.joinable()) return;
    incoming = incoming_;
    // Only while the read runs: its pool thread serves other tasks afterwards.
    if (std::this_thread::get_id() == read_thread_id_ && !read_done_) {
      // Called from an answer: the loop ends after it and reports Stopped itself.
      stop_from_read_task_ = true;
      // This thread is the read task, so joining would wait for itself. The request makes the loop
      // end after the current answer.
      read_task_.request_stop();
      return;
    }
  }
  bool readerRunning = false;
  {
    std::lock_guard lock(state_mutex_);
    readerRunning = !read_done_;
  }
  // An ended reader takes nothing more, so there is nothing to drain.
  if (incoming && readerRunning) {
    log_.Debug(kClientConnection, "letting the sign-in reader drain its bytes");
    // Gives the reader up to kDrainWaitMs to take what has already arrived. No lock is held,
    // because an answer running meanwhile may need state_mutex_.
    incoming->Flush(kDrainWaitMs);
  }
  std::unique_lock lock(state_mutex_);
  // Requested before the pipe is closed, so that a read error caused by the close finds the stop
  // and is not reported as a failed sign-in.
  read_task_.request_stop();
  lock.unlock();
  if (incoming) incoming->Close();
  log_.Debug(kClientConnection, "waiting for the sign-in read task");
  lock.lock();
  // The wait releases the lock, which ReadLoop needs to set read_done_. Running out of time only
  // adds a warning; the join below still waits for the end.
  if (!read_done_wake_.wait_for(lock, std::chrono::milliseconds(kReadTaskStopWaitMs), [this] { return read_done_; })) {
    log_.Warning(kClientConnection, "the sign-in read task is still in an answer after {0} ms; waiting for it",
                 kReadTaskStopWaitMs);
  }
  // With the task taken out and the pipe dropped, Receive treats the channel as not ready, and a
  // new open would start with a fresh pipe.
  PooledThread task = std::move(read_task_);
  incoming_.reset();
  lock.unlock();
  // The report below comes only once the task has ended, whatever it was doing.
  task.join();
  log_.Debug(kClientConnection, "sign-in read task ended");
  Stopped.Raise(NoArgs{});
}

// Closes the client's side only; the read task is left to StopNegotiation or EndReading.
void AuthNegotiator::CloseChannel() {
  log_.Debug(kClientConnection, "closing the sign-in channel");
  // Fetched before write_mutex_ is taken, so the two locks are not nested.
  const auto sender = KeptSender();
  {
    std::lock_guard lock(write_mutex_);
    // From here on Receive discards incoming bytes and GetStream hands out a closed pipe.
    channel_closed_ = true;
    if (outgoing_) outgoing_->Close();
    // Without a writer, a late answer's record ends in a warning instead of a write to a closed
    // pipe.
    writer_.reset();
    if (sender) sender->SendChannelNotice2(kSignInChannel);
  }
  // No lock is held while subscribers run: one may close the connection,
  // which takes the engine's channel lock that a channel opening holds while
  // it asks this source for its stream.
  Closed.Raise(NoArgs{});
}

// The lock keeps records whole and in order, because the read task and other callers share one
// compressed stream. Before GetStream or after CloseChannel the record is dropped and the caller
// is not told.
void AuthNegotiator::SendRecord(int32_t type, std::span<const uint8_t> payload) {
  std::lock_guard lock(write_mutex_);
  if (!writer_) {
    log_.Warning(kClientConnection, "sign-in record {0} not sent: the channel's outgoing side is not open", type);
    return;
  }
  writer_->WriteRecord(EncodeRecord(type, payload));
}

void AuthNegotiator::SendSignedRecord(std::span<const uint8_t> payload, int32_t type) {
  std::lock_guard lock(write_mutex_);
  if (!writer_) {
    log_.Warning(kClientConnection, "signed sign-in record {0} not sent: the channel's outgoing side is not open",
                 type);
    return;
  }
  if (!security_) throw InvalidOperationError("a signed sign-in record needs the security object");
  // Signed under the write lock: NTLM signatures count a sequence number, so the order of signing
  // must be the order of sending.
  const auto signature = security_->NtlmSign(payload);
  writer_->WriteRecord(EncodeRecord(type, payload, signature));
}

// Splits at the first separator found, and kDomainSeparator is tried first, so a name with both is
// split there. With kRealmSeparator the user comes first and the domain second. Without either,
// the whole name is the user, the domain is empty and the result is false. The name must not be a
// view into either output string, which are overwritten first.
bool AuthNegotiator::SplitUserName(std::string_view name, std::string& domain, std::string& user) {
  domain.clear();
  user = std::string(name);
  if (const auto i = name.find(kDomainSeparator); i != std::string_view::npos) {
    domain = std::string(name.substr(0, i));
    user = std::string(name.substr(i + 1));
    return true;
  }
  if (const auto j = name.find(kRealmSeparator); j != std::string_view::npos) {
    user = std::string(name.substr(0, j));
    domain = std::string(name.substr(j + 1));
    return true;
  }
  return false;
}

// Reports the code with the method the peer offered. The lock covers only the building of the
// arguments, so a subscriber may call MethodName.
void AuthNegotiator::Finish(int32_t code) {
  Finished.RaiseWith([&] {
    std::lock_guard lock(method_mutex_);
    return NegotiationFinishedEventArgs{method_name_, method_parameters_, code};
  });
}

// The cast keeps the bits of a negative code: -1 travels as 4294967295.
void AuthNegotiator::SendResultCode(int32_t code) {
  SendPayload(ValuePayload{static_cast<uint32_t>(code)}, record_type::kResultCode);
}

// Decides whether the secret may be sent as it is. A protection check that has been set decides
// alone, even when it says no.
bool AuthNegotiator::ConnectionProtected() const {
  if (protection_check_) return protection_check_();
  if (transport_ && IsEncryptedFromStart(transport_->Kind())) return true;
  // A plain link that the in-place upgrade switched to TLS, or the channel cipher.
  const auto sender = KeptSender();
  // Without a sender nothing is known about the link, so it counts as unprotected.
  return sender && (sender->StreamSwapped() || sender->EncryptionActive());
}

// The text becomes the start of the error message, as in "the key reply needs the security
// object".
INegotiationSecurity& AuthNegotiator::RequireSecurity(const char* what) const {
  if (!security_) throw InvalidOperationError(std::string(what) + " needs the security object");
  return *security_;
}

// ---- Answers to the peer's records

void AuthNegotiator::SubscribeAnswers(NegotiationRecordReader& reader) {
  // StartReader calls this with state_mutex_ held, so nothing here may take that lock. The
  // handlers themselves run later, on the read task, without it.
  auto& subs = reader_subscriptions_;
  subs.push_back(reader.VersionListReceived.Subscribe([this](const VersionedListPayload&) { SendNtlmNegotiate(); }));
  subs.push_back(reader.VersionTextReceived.Subscribe([this](const VersionedTextPayload& payload) {
    // Thrown out of the reader into ReadLoop, which ends the sign-in as a failure.
    if (ContainsAll(payload.Text)) throw InvalidOperationError("the peer's version text refuses this sign-in");
    SendNtlmNegotiate();
  }));
  subs.push_back(reader.MethodOfferReceived.Subscribe([this](const MethodOfferPayload& p) { OnMethodOffer(p); }));
  subs.push_back(reader.ChallengeReceived.Subscribe([this](const BytesPayload& p) { OnChallenge(p); }));
  subs.push_back(
      reader.SignedKeyOfferReceived.Subscribe([this](const SignedKeyOfferPayload& p) { OnSignedKeyOffer(p); }));
  subs.push_back(reader.KeyOfferReceived.Subscribe([this](const KeyOfferPayload& p) { OnKeyOffer(p); }));
  subs.push_back(reader.KeyReplyReceived.Subscribe([this](const KeyReplyPayload& p) { OnKeyReply(p); }));
  // The result is used unchecked, so every type passed in below needs a rule in the record table.
  const auto answerOf = [](int32_t type) { return FindReceivedRule(type)->answer; };
  // The answer is looked up once, when subscribing. The three helpers differ only in the value
  // they pass on: zero, the number received, or the payload's value.
  const auto notice = [this, answerOf](Event<NoArgs>& event, int32_t type) {
    reader_subscriptions_.push_back(
        event.Subscribe([this, answer = answerOf(type)](const NoArgs&) { RunFinalAnswer(answer, 0); }));
  };
  notice(reader.EndNoticeReceived, ReceivedTypeOf(RecordEvent::EndNoticeReceived));
  notice(reader.NoticeAReceived, ReceivedTypeOf(RecordEvent::NoticeAReceived));
  notice(reader.NoticeBReceived, ReceivedTypeOf(RecordEvent::NoticeBReceived));
  notice(reader.NoticeCReceived, ReceivedTypeOf(RecordEvent::NoticeCReceived));
  notice(reader.NoticeDReceived, ReceivedTypeOf(RecordEvent::NoticeDReceived));
  const auto value = [this, answerOf](Event<int32_t>& event, int32_t type) {
    reader_subscriptions_.push_back(
        event.Subscribe([this, answer = answerOf(type)](const int32_t& v) { RunFinalAnswer(answer, v); }));
  };
  value(reader.CodeReceived, ReceivedTypeOf(RecordEvent::CodeReceived));
  value(reader.NumberReceived, ReceivedTypeOf(RecordEvent::NumberReceived));
  const auto whole = [this, answerOf](Event<ValuePayload>& event, int32_t type) {
    reader_subscriptions_.push_back(event.Subscribe([this, answer = answerOf(type)](const ValuePayload& p) {
      // Turns the unsigned value back into a signed code: 4294967295 becomes -1, the reverse of
      // SendResultCode.
      RunFinalAnswer(answer, static_cast<int32_t>(p.Value));
    }));
  };
  whole(reader.ValueReceived, ReceivedTypeOf(RecordEvent::ValueReceived));
  whole(reader.FinalValueReceived, ReceivedTypeOf(RecordEvent::FinalValueReceived));
}

// Keeps the host from declaring the sign-in complete too early. With a security object the key
// exchange must have produced a cipher; without one the authentication record must have been sent.
void AuthNegotiator::RequireCompletedSteps(std::string_view record) const {
  const bool done = security_ ? security_->ChannelCipher() != nullptr : authentication_sent_.load();
  if (done) return;
  log_.Error(kClientConnection, "the host sent its {0} before the sign-in's {1}", record,
             security_ ? "key exchange" : "authentication");
  // ReadLoop catches this, sends the code to the host and raises Failed.
  throw ResultCodeException(kBadStructure, "The host ended the sign-in before it was authenticated. ");
}

// Turns the answer chosen by the record table into an event. The value matters to ReportFailure
// alone; the other cases ignore it.
void AuthNegotiator::RunFinalAnswer(FinalAnswer answer, int32_t value) {
  switch (answer) {
    case FinalAnswer::Complete:
      RequireCompletedSteps("completion notice");
      Completed.Raise(NoArgs{});
      break;
    case FinalAnswer::AcceptThenComplete:
      log_.Debug(kClientConnection, "peer confirmed the sign-in");
      if (security_) security_->Complete(true);
      Completed.Raise(NoArgs{});
      break;
    case FinalAnswer::NoticeThenComplete:
      RequireCompletedSteps("completion notice");
      if (credentials_) credentials_->SignInNotice();
      Completed.Raise(NoArgs{});
      break;
    case FinalAnswer::FinishOk:
      Finish(0);
      break;
    case FinalAnswer::RejectThenFinishOk:
      if (security_) security_->Complete(false);
      Finish(0);
      break;
    case FinalAnswer::FinishUnusable:
      Finish(kSignInMethodUnusable);
      break;
    case FinalAnswer::ReportFailure:
      // Wraps the host's code in an exception for the subscribers. Nothing is thrown here, so the
      // read itself goes on.
      Failed.RaiseWith([&] {
        return NegotiationFailedEventArgs{std::make_exception_ptr(ResultCodeException(value, ""))};
      });
      break;
    case FinalAnswer::None:
      break;
  }
}

// Needs the security object, which OnChannelOpened checks before it calls this.
void AuthNegotiator::SendKeyOffer() {
  KeyOfferPayload payload;
  security_->StartInitiator(payload.Offer, payload.Suites);
  payload.OfferVersion = static_cast<uint32_t>(security_->HandshakeVersion());
  payload.OfferRevision = static_cast<uint32_t>(security_->HandshakeRevision());
  // OnKeyReply uses the same credential flag to choose an empty proof context, so the flag sent
  // here and the context used there must agree.
  payload.Flags = (credential_mode_ && credentials_ && credentials_->SignInFlagA()) ? 1u : 0u;
  log_.Debug(kClientConnection, "key offer: version {0}, revision {1}, flags {2}", payload.OfferVersion,
             payload.OfferRevision, payload.Flags);
  SendPayload(payload, record_type::kKeyOffer);
}

// The first NTLM message, sent in answer to a version list, an accepted version text or an offer
// of method A.
void AuthNegotiator::SendNtlmNegotiate() {
  auto& security = RequireSecurity("the NTLM negotiate record");
  EnvelopeTokenPayload payload;
  payload.Value = kNegotiateValue;
  payload.Text = std::string(kNegotiateText);
  payload.Token = security.NtlmNegotiate();
  log_.Debug(kClientConnection, "sending the NTLM negotiate message ({0} bytes)", payload.Token.size());
  SendPayload(payload, record_type::kNtlmNegotiate);
}

// Chooses the way to authenticate. The special user sends the secret directly for either known
// method, any other user gets NTLM for method A, and method B is unusable for them.
void AuthNegotiator::OnMethodOffer(const MethodOfferPayload& payload) {
  log_.Debug(kClientConnection, "method offer: peer version {0}, special user {1}, method '{2}'",
             std::min(payload.HighestVersion, kLoggedVersionCap), IsSpecialUser(), payload.MethodName);
  {
    // Stored before any decision, so that Finish names the offered method even when it is refused.
    std::lock_guard lock(method_mutex_);
    method_name_ = payload.MethodName;
    // An empty set leaves the parameters of an earlier offer in place.
    if (payload.Parameters && !payload.Parameters->empty()) method_parameters_ = payload.Parameters;
  }
  if (payload.Parameters) {
    // Parameter values may carry secrets of the peer's method: only their sizes are logged.
    for (const auto& [name, value] : *payload.Parameters)
      log_.Debug(kClientConnection, "method parameter {0}: {1} characters", name, value.size());
  }
  const bool methodA = payload.MethodName == kSignInMethodA;
  const bool methodB = payload.MethodName == kSignInMethodB;
  if (IsSpecialUser() && (methodA || methodB)) {
    // Checked before the payload with the password is built. On a failed check Finish reports the
    // refusal and the exception then ends the read.
    if (!ConnectionProtected()) {
      log_.Error(kClientConnection, "the sign-in secret is only sent over a protected connection");
      Finish(kSignInChannelRefused);
      throw InvalidOperationError("the sign-in secret is only sent over a protected connection");
    }
    TextAttributesPayload attributes{password_, PlatformFacts::Current()->ClientToken(), connect_argument_};
    SendPayload(attributes, record_type::kSecretAttributes);
    // This record counts as the authentication that RequireCompletedSteps looks for when there is
    // no security object.
    authentication_sent_ = true;
    return;
  }
  if (methodA) {
    SendNtlmNegotiate();
    return;
  }
  if (methodB) {
    Finish(kSignInMethodUnusable);
    throw InvalidOperationError("the offered sign-in method is only for the special user");
  }
  throw InvalidOperationError("the peer offered an unknown sign-in method");
}

// Answers with the account split into domain and user. A name without a separator is sent with an
// empty domain.
void AuthNegotiator::OnChallenge(const BytesPayload& payload) {
  auto& security = RequireSecurity("the NTLM authenticate record");
  std::string domain, user;
  SplitUserName(user_name_, domain, user);
  log_.Debug(kClientConnection, "answering the NTLM challenge for domain '{0}', user '{1}'", domain, user);
  BytesPayload response{security.NtlmAuthenticate(payload.Data, domain, user, password_)};
  log_.Debug(kClientConnection, "NTLM authenticate message of {0} bytes", response.Data.size());
  SendPayload(response, record_type::kNtlmAuthenticate);
  authentication_sent_ = true;
  // The host's signed key offer comes next: the key pair that answers it is
  // made while the host checks the response.
  security.PrepareResponse();
}

void AuthNegotiator::OnSignedKeyOffer(const SignedKeyOfferPayload& payload) {
  auto& security = RequireSecurity("the signed key offer");
  // The signature covers the bytes as they arrived, so the check uses the original record and not
  // the decoded offer.
  const NegotiationRecord* record = payload.Record;
  // A missing record, a missing signature and a wrong signature are all refused before any key
  // material is answered.
  if (!record || !record->SecondPayload || !security.NtlmVerify(record->Payload, *record->SecondPayload)) {
    log_.Error(kClientConnection, "the peer's key offer is not signed by the signed-in peer");
    throw InvalidOperationError("the peer's key offer carries no valid signature");
  }
  KeyAnswerPayload answer;
  // The field is optional and has to exist before Respond writes into it.
  answer.Answer.emplace();
  security.Respond(payload.Offer, payload.Suites, *answer.Answer, answer.Suite);
  log_.Debug(kClientConnection, "key exchange answered with suite {0}", answer.Suite);
  // Signed over the serialized answer, the same bytes that go into the record.
  SendSignedRecord(Serialize(answer), record_type::kSignedKeyAnswer);
}

void AuthNegotiator::OnKeyOffer(const KeyOfferPayload& payload) {
  auto& security = RequireSecurity("the key reply");
  KeyReplyPayload reply;
  security.CreateConfirmation(payload.Offer, payload.SuiteBytes(), "", reply.Answer, reply.Confirmation,
                              reply.Suite);
  // Both lengths are taken from the filled blocks, so they come after CreateConfirmation.
  reply.AnswerLength = AnswerBlockLength(reply.Answer);
  reply.ConfirmationLength = ConfirmationBlockLength(reply.Confirmation);
  log_.Debug(kClientConnection, "key offer confirmed with suite {0}", reply.Suite);
  SendPayload(reply, record_type::kKeyReply);
}

// Completes the exchange that SendKeyOffer began by checking the peer's proof, with a context both
// sides must share.
void AuthNegotiator::OnKeyReply(const KeyReplyPayload& payload) {
  auto& security = RequireSecurity("the key reply");
  std::string context;
  if (credentials_) {
    if (credential_mode_) {
      // Credential mode with flag A uses the empty context and without it ProofContext; outside
      // credential mode it is PlainProofContext. Without credentials the context stays empty.
      context = credentials_->SignInFlagA() ? std::string() : credentials_->ProofContext();
    } else {
      context = credentials_->PlainProofContext();
    }
  }
  log_.Debug(kClientConnection, "checking the peer's proof with {0} context", context.empty() ? "the empty" : "a");
  // Starts as false, so the proof counts as rejected unless FinishInitiator says otherwise.
  bool accepted = false;
  security.FinishInitiator(payload.Answer, payload.Confirmation, payload.Suite, context, accepted);
  if (accepted) {
    log_.Debug(kClientConnection, "the peer's key proof was accepted");
    // The confirmation goes out before Completed, because a subscriber may stop the sign-in or
    // close the channel.
    AfterAcceptedReplyStep();
    Completed.Raise(NoArgs{});
    return;
  }
  log_.Error(kClientConnection, "the peer's key proof was rejected");
  log_.Error(kClientConnection, "the sign-in ends without a protected channel");
  // The host is told first, while the channel is still open; a subscriber to Finished may close
  // it.
  SendRecord(record_type::kProofRejected);
  Finish(kProofRejected);
}

// Starts without a key offer. The sent flag is set here because this record takes the place of an
// authentication record.
void AuthNegotiator::CredentialStartStep() {
  log_.Debug(kClientConnection, "credential-mode start");
  TripleValuePayload payload;
  payload.First = kCredentialStartValue;
  payload.Second = kCredentialStartValue;
  SendPayload(payload, kCredentialStartRecord);
  authentication_sent_ = true;
}

// Only tells the host; the caller finishes the sign-in with the refusal code.
void AuthNegotiator::RefusalStep() {
  log_.Warning(kClientConnection, "credential-mode start refused: the transport does not meet the requirement");
  SendPayload(ValuePayload{kRefusalValue}, kRefusalRecord);
}

// The record has no payload; its type alone is the confirmation.
void AuthNegotiator::AfterAcceptedReplyStep() {
  log_.Debug(kClientConnection, "confirming the accepted key exchange");
  SendRecord(kAfterAcceptedReplyRecord);
}

}  // namespace korvi
