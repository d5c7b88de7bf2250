/*
 * Encodes outgoing messages and puts them on the current stream, one writer at a time. Message
 * methods build a record's bytes; frames and chunks then take a Turn, which holds an optional
 * SendHold pass and a place in the WriteGate, before Write encrypts them in place and passes them
 * to the stream. Stream pointers and the cipher are copied out under state_mutex_, so that lock is
 * not held during I/O. SetCipher has to precede StartEncryption, which does nothing without a
 * cipher. Once Close has shut the gate, sends return without writing.
 */
#include "protocol/packets/PacketSender.h"

#include <array>
#include <algorithm>
#include <cstring>
#include <vector>
#include <string>
#include <typeinfo>

#include <fmt/format.h>

#include "foundation/text/GuidText.h"
#include "foundation/core/KorviError.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/MessageCodes.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "protocol/wire/ShortMessages.h"

namespace korvi {
namespace {

using log_module::kMessages;
namespace codes = message_codes;

std::string StreamTypeName(const Stream* stream) {
  // The null test is needed because typeid on a dereferenced null pointer to a polymorphic type
  // throws std::bad_typeid.
  return stream ? DemangledTypeName(typeid(*stream)) : std::string("(none)");
}

// Builds the four data bytes shared by both switches: the kind, 1, 0 and the flag.
// SendSwitch5(true) thus carries 5, 1, 0, 1 on the fixed switch channel.
std::vector<uint8_t> SwitchFrame(uint8_t kind, bool flag) {
  ChannelRecord129 record;
  static_assert(ChannelRecord129::kCode == codes::kSendSwitch, "the switches travel in the shrinking data record");
  record.channel = codes::kSwitchChannel;
  record.data = {kind, 1, 0, static_cast<uint8_t>(flag ? 1 : 0)};
  return record.ToBytes();
}

template <uint8_t Code>
std::vector<uint8_t> NoticeFrame(uint8_t channel) {
  return EncodeChannelNotice(Code, channel);
}

std::vector<uint8_t> HeaderOnly(uint8_t code) { return HeaderOnlyShortMessage{code}.ToBytes(); }

}  // namespace

// Admits writers strictly in the order of their tickets. True means the caller has the gate and
// must call Leave; false means the gate is closed and nothing may be written. A wait longer than
// limit_ throws TimeoutError.
bool WriteGate::Enter() {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  const uint64_t ticket = next_ticket_++;
  // Closing counts as a reason to wake, so waiting writers are released at once instead of sitting
  // out their limit.
  if (!turn_.wait_for(lock, limit_, [&] { return serving_ == ticket || closed_; })) {
    // The writer ahead never returned: later writers would queue behind it
    // for ever, so the gate closes and the connection is failed.
    closed_ = true;
    // Unlocked before the notification, so the woken writers can take the mutex straight away.
    lock.unlock();
    turn_.notify_all();
    throw TimeoutError("a send waited " + std::to_string(limit_.count()) + " ms for the writer ahead of it");
  }
  // A writer may be woken by Close, or find its turn come and the gate closed at once. Both give
  // false, and its ticket is not passed on, which no longer matters as the waiters behind it leave
  // too.
  return !closed_;
}

void WriteGate::Leave() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  // All waiters are woken because each waits for its own ticket. When writer 4 leaves, serving_
  // becomes 5 and only ticket 5 proceeds; waking a single waiter could pick ticket 6, which would
  // go back to sleep.
  turn_.notify_all();
}

// Does not wait for the writer inside the gate, which can still finish its write and leave.
void WriteGate::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  turn_.notify_all();
}

// Takes the pass before queueing at the gate, so time spent in TakePass does not count towards the
// gate's limit. Callers must test Entered, since construction also succeeds on a closed gate.
PacketSender::Turn::Turn(PacketSender& sender) : gate_(sender.write_gate_) {
  if (sender.hold_) pass_.emplace(sender.hold_->TakePass());
  try {
    entered_ = gate_.Enter();
  } catch (const TimeoutError&) {
    // Told on the thread of the send that timed out, before its caller sees the error. As the
    // constructor then throws, the destructor does not run and Leave is not called for a gate that
    // was not entered.
    if (sender.on_stuck_) sender.on_stuck_(std::current_exception());
    throw;
  }
}

// The gate is left in the body, and members are destroyed after it, so the next writer is let in
// before the pass is given back.
PacketSender::Turn::~Turn() {
  if (entered_) gate_.Leave();
}

PacketSender::PacketSender(std::shared_ptr<Stream> stream, bool cipherAllowed, bool flushAfterWrite,
                           std::shared_ptr<SendHold> hold, SendWaits waits)
    : log_(NetClientLog(), this),
      hold_(std::move(hold)),
      on_stuck_(std::move(waits.onStuck)),
      write_gate_(waits.limit),
      stream_(std::move(stream)),
      cipher_allowed_(cipherAllowed),
      flush_after_write_(flushAfterWrite) {
  // Reads the member because the parameter has been moved from and is empty by now.
  log_.Debug(kMessages, "packet sender over {0}, cipher allowed {1}, flush after write {2}",
             StreamTypeName(stream_.get()), cipherAllowed, flushAfterWrite);
}

// Keeps the replaced stream as the previous one, so later flushes still reach it. Only one is
// kept: a second swap lets go of the first stream. The gate is not taken, and a write that has
// already fetched its stream finishes on that one.
void PacketSender::SwapStream(std::shared_ptr<Stream> stream, bool cipherAllowed, bool flushAfterWrite) {
  log_.Debug(kMessages, "stream swapped to {0}, cipher allowed {1}, flush after write {2}",
             StreamTypeName(stream.get()), cipherAllowed, flushAfterWrite);
  {
    std::lock_guard lock(state_mutex_);
    previous_stream_ = std::move(stream_);
    stream_ = std::move(stream);
  }
  stream_swapped_.store(true);
  cipher_allowed_.store(cipherAllowed);
  flush_after_write_.store(flushAfterWrite);
}

void PacketSender::Close() {
  log_.Debug(kMessages, "sender closed");
  write_gate_.Close();
}

// Copies both pointers under one lock, so a caller sees them from the same side of a swap, and its
// copies keep the streams alive while it writes or flushes.
PacketSender::Streams PacketSender::CurrentStreams() const {
  std::lock_guard lock(state_mutex_);
  return {stream_, previous_stream_};
}

std::shared_ptr<IChannelCipher> PacketSender::Cipher() const {
  std::lock_guard lock(state_mutex_);
  return cipher_;
}

// Installing a cipher does not start encryption; outgoing bytes stay plain until StartEncryption
// has set the switch.
void PacketSender::SetCipher(std::shared_ptr<IChannelCipher> cipher) {
  log_.Debug(kMessages, "channel cipher installed: {0}, cipher allowed {1}", fmt::ptr(cipher.get()),
             CipherAllowed());
  std::lock_guard lock(state_mutex_);
  cipher_ = std::move(cipher);
}

void PacketSender::StartEncryption() {
  log_.Debug(kMessages, "start encryption, cipher allowed {0}", CipherAllowed());
  // The notice and the switch happen in one hold of the gate: no other frame
  // can go out between them, and no chunk can be half plain, half encrypted.
  Turn turn(*this);
  // Checked inside the gate and before the notice is written: once the peer has been told, it
  // decrypts whatever follows, so a sender unable to encrypt must not announce it.
  if (!turn.Entered() || !Cipher() || !CipherAllowed()) return;
  static_assert(codes::kEncryptionNotice == ShortRecord7::kFlagCode, "SendFlagCode7 carries the notice");
  log_.Debug(kMessages, "SendFlagCode7 {0}", true);
  std::vector<uint8_t> notice = ShortRecord7::Make(1, true).ToBytes();
  WriteFrameLocked(notice, OnFailure::Log);
  // Set after the notice is written, so the notice itself goes out plain and the next frame is the
  // first one encrypted. This matches the receiving side, which switches from the byte behind the
  // notice.
  encryption_active_.store(true);
}

// Must run inside a Turn, since encrypting and writing are separate steps and frames must reach
// the stream whole. Encryption overwrites the caller's buffer, so the same buffer cannot be sent
// again as plain bytes. Without a current stream the bytes are dropped silently.
void PacketSender::Write(std::span<uint8_t> bytes) {
  if (EncryptionActive()) {
    if (const auto cipher = Cipher()) cipher->EncryptBlock(bytes);
  }
  if (const auto stream = CurrentStreams().current) stream->Write(bytes);
}

// Writes one frame for a caller that already holds the gate. A closed or broken stream is
// swallowed in either mode, so even with OnFailure::Throw a normal return does not prove that the
// frame went out.
void PacketSender::WriteFrameLocked(std::span<uint8_t> frame, OnFailure onFailure) {
  try {
    Write(frame);
    if (FlushAfterWrite()) {
      const Streams streams = CurrentStreams();
      if (streams.current) streams.current->Flush();
      // The replaced stream is flushed as well, so bytes it may still buffer are pushed out too.
      if (streams.previous) streams.previous->Flush();
    }
  } catch (const ObjectClosedError&) {
    // The stream is already closed: the receive loop reports the end.
  } catch (const IoError&) {
    // The stream broke: the receive loop reports the end.
  } catch (const std::exception& error) {
    if (onFailure == OnFailure::Throw) throw;
    log_.Error(kMessages, "sending a frame of {0} bytes failed: {1}", frame.size(), error.what());
    log_.LogException(kMessages, error);
  } catch (...) {
    if (onFailure == OnFailure::Throw) throw;
    log_.Error(kMessages, "sending a frame of {0} bytes failed with an unknown error", frame.size());
  }
}

void PacketSender::SendFrame(std::span<uint8_t> frame, OnFailure onFailure) {
  // Held in an optional so that the turn outlives the try block: only gate timeouts are handled
  // there, while the gate stays held through the write below.
  std::optional<Turn> turn;
  try {
    turn.emplace(*this);
  } catch (const TimeoutError& error) {
    if (onFailure == OnFailure::Throw) throw;
    log_.Error(kMessages, "a frame of {0} bytes was not sent: {1}", frame.size(), error.what());
    return;
  }
  if (!turn->Entered()) return;  // closed: the connection is over
  WriteFrameLocked(frame, onFailure);
}

void PacketSender::Send(std::span<uint8_t> frame) { SendFrame(frame, OnFailure::Log); }

// Passes gate timeouts and unexpected errors to the caller, where Send logs them. A closed gate
// still ends in a quiet return.
void PacketSender::SendChecked(std::span<uint8_t> frame) { SendFrame(frame, OnFailure::Throw); }

// Sends one chunk. It calls Write directly, so stream errors reach the caller and the flush
// setting is not applied.
void PacketSender::WriteChunk(std::span<const uint8_t> payload) {
  // Throws for a count outside 1..240 before anything is written.
  const uint8_t length = DataChunkLengthByte(payload.size());
  // The payload is copied because Write may encrypt in place and the caller's bytes are const. The
  // copy also lets the length byte and payload go out in a single stream write.
  std::array<uint8_t, kMaxChunkPayload + 1> chunk;
  chunk[0] = length;
  std::memcpy(chunk.data() + 1, payload.data(), payload.size());
  Turn turn(*this);
  if (!turn.Entered()) return;
  Write(std::span<uint8_t>(chunk.data(), payload.size() + 1));
}

// Splits a payload of any size into chunks and writes them in one hold of the gate, so no other
// frame comes between them. As in WriteChunk, stream errors reach the caller and no flush follows.
void PacketSender::WriteChunks(std::span<const uint8_t> payload) {
  if (payload.empty()) return;
  // Rounds up: 500 bytes give (500 + 239) / 240 = 3 chunks of 240, 240 and 20, and the buffer
  // needs 503 bytes with the length bytes.
  const std::size_t chunks = (payload.size() + kMaxChunkPayload - 1) / kMaxChunkPayload;
  std::vector<uint8_t> frames;
  frames.reserve(payload.size() + chunks);
  for (std::size_t at = 0; at < payload.size(); at += kMaxChunkPayload) {
    const std::size_t n = std::min(kMaxChunkPayload, payload.size() - at);
    frames.push_back(DataChunkLengthByte(n));
    frames.insert(frames.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                  payload.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  Turn turn(*this);
  if (!turn.Entered()) return;
  Write(frames);
}

// Waits its turn like a write, so it does not flush in the middle of another sender's frame.
// Stream errors are not caught here.
void PacketSender::Flush() {
  Turn turn(*this);
  if (!turn.Entered()) return;
  const Streams streams = CurrentStreams();
  if (streams.current) streams.current->Flush();
  if (streams.previous) streams.previous->Flush();
}

// ---- Channel messages ----

void PacketSender::SendChannelValue(uint8_t channel, uint16_t value) {
  log_.Debug(kMessages, "SendChannelValue {0} {1}", channel, value);
  SendBytes(EncodeChannelValue(codes::kSendChannelValue, channel, value));
}

void PacketSender::SendChannelNotice1(uint8_t channel) {
  log_.Debug(kMessages, "SendChannelNotice1 {0}", channel);
  SendBytes(NoticeFrame<codes::kSendChannelNotice1>(channel));
}

void PacketSender::SendChannelOpen(uint8_t channel, ChannelEncoding encoding, int32_t parameter) {
  log_.Debug(kMessages, "SendChannelOpen {0} {1} {2}", channel, static_cast<uint16_t>(encoding), parameter);
  SendBytes(ChannelOpenMessage{channel, encoding, parameter}.ToBytes());
}

void PacketSender::SendChannelFlag(uint8_t channel, bool flag) {
  log_.Debug(kMessages, "SendChannelFlag {0} {1}", channel, flag);
  SendBytes(ChannelRecord132{channel, flag}.ToBytes());
}

void PacketSender::SendChannelNotice2(uint8_t channel) {
  log_.Debug(kMessages, "SendChannelNotice2 {0}", channel);
  SendBytes(NoticeFrame<codes::kSendChannelNotice2>(channel));
}

void PacketSender::SendChannelGuid(uint8_t channel, const Guid& id) {
  log_.Debug(kMessages, "SendChannelGuid {0} {1}", channel, GuidToText(id));
  SendBytes(ChannelRecord161{channel, id}.ToBytes());
}

void PacketSender::SendSwitch5(bool flag) {
  log_.Debug(kMessages, "SendSwitch5");
  SendBytes(SwitchFrame(5, flag));
}

// The only trace of this message in the log would come from the layers below, as no line is
// written here.
void PacketSender::SendSwitch7(bool flag) { SendBytes(SwitchFrame(7, flag)); }

void PacketSender::SendChannelOneValue(uint16_t value) {
  log_.Debug(kMessages, "SendChannelOneValue {0}", value);
  SendBytes(EncodeChannelValue(codes::kSendChannelOneValue, codes::kSwitchChannel, value));
}

void PacketSender::SendChannelNotice3(uint8_t channel) {
  log_.Debug(kMessages, "SendChannelNotice3");
  SendBytes(NoticeFrame<codes::kSendChannelNotice3>(channel));
}

void PacketSender::SendChannelFlagAndValues(uint8_t channel, bool flag, const std::array<int32_t, 6>& values) {
  log_.Debug(kMessages, "SendChannelFlagAndValues");
  SendBytes(ChannelRecord136::Make(channel, flag, values).ToBytes());
}

// ---- Two- and five-byte messages ----

void PacketSender::SendTwoByteFB(uint8_t value) {
  log_.Debug(kMessages, "SendTwoByteFB {0}", value);
  SendBytes(TwoByteRecord{frame_byte::kTwoByteFB, value}.ToBytes());
}

void PacketSender::SendTwoByteFD(uint8_t value) {
  log_.Debug(kMessages, "SendTwoByteFD {0}", value);
  SendBytes(TwoByteRecord{frame_byte::kTwoByteFD, value}.ToBytes());
}

void PacketSender::SendTwoByteFF(uint8_t value) { SendBytes(ByteMessageFF{value}.ToBytes()); }

// The cast keeps all 32 bits, so 4294967295 travels as -1 with the same four bytes; the log shows
// the unsigned value. The unsigned short messages below do the same.
void PacketSender::SendFiveByte(uint32_t value) {
  log_.Debug(kMessages, "SendFiveByte {0}", value);
  SendBytes(Int32MessageFE{static_cast<int32_t>(value)}.ToBytes());
}

// ---- Short messages ----

void PacketSender::SendWordList(std::span<const uint16_t> items) {
  ShortRecord1 record;
  record.version = codes::kWordListFirst;
  record.secondValue = codes::kWordListSecond;
  record.name = codes::kWordListName;
  record.items.assign(items.begin(), items.end());
  // The list may be empty, so front() is called only when there is an item, and 0 is logged
  // otherwise.
  log_.Debug(kMessages, "SendWordList {0} {1} '{2}' first item {3}", record.version, record.secondValue, record.name,
             items.empty() ? 0 : items.front());
  SendBytes(record.ToBytes());
}

void PacketSender::SendShortValue(uint16_t value) {
  log_.Debug(kMessages, "SendShortValue");
  SendBytes(ShortRecord64{value}.ToBytes());
}

void PacketSender::SendUInt32A(uint32_t value) {
  log_.Debug(kMessages, "SendUInt32A {0}", value);
  SendBytes(EncodeShortInt32(codes::kSendUInt32A, static_cast<int32_t>(value)));
}

void PacketSender::SendUInt32B(uint32_t value) {
  log_.Debug(kMessages, "SendUInt32B {0}", value);
  SendBytes(EncodeShortInt32(codes::kSendUInt32B, static_cast<int32_t>(value)));
}

void PacketSender::SendTextA(std::string_view text) {
  log_.Debug(kMessages, "SendTextA '{0}'", text);
  SendBytes(EncodeShortText(codes::kSendTextA, text));
}

void PacketSender::SendTextAndGuid(std::string_view text, const Guid& id) {
  log_.Debug(kMessages, "SendTextAndGuid '{0}' {1}", text, GuidToText(id));
  SendBytes(ShortRecord2{id, std::string(text)}.ToBytes());
}

// Without `secondText` the record's field keeps its default, whereas an empty text is assigned
// explicitly. The log line prints '' in both cases.
void PacketSender::SendSessionIdentity(std::string_view text, const Guid& first, const Guid& second,
                                       std::optional<std::string_view> secondText) {
  log_.Debug(kMessages, "SendSessionIdentity '{0}' {1} {2} '{3}'", text, GuidToText(first), GuidToText(second),
             secondText.value_or(std::string_view()));
  ShortRecord18 record;
  record.firstId = first;
  record.secondId = second;
  record.text = std::string(text);
  if (secondText) record.secondText = std::string(*secondText);
  SendBytes(record.ToBytes());
}

void PacketSender::SendValueAndText(uint16_t value, std::string_view text) {
  log_.Debug(kMessages, "SendValueAndText {0} '{1}'", value, text);
  SendBytes(ShortRecord3{value, std::string(text)}.ToBytes());
}

void PacketSender::SendTextB(std::string_view text) {
  log_.Debug(kMessages, "SendTextB '{0}'", text);
  SendBytes(EncodeShortText(codes::kSendTextB, text));
}

void PacketSender::SendTextC(std::string_view text) {
  log_.Debug(kMessages, "SendTextC '{0}'", text);
  SendBytes(EncodeShortText(codes::kSendTextC, text));
}

void PacketSender::SendUInt32C(uint32_t value) {
  log_.Debug(kMessages, "SendUInt32C {0}", value);
  SendBytes(EncodeShortInt32(codes::kSendUInt32C, static_cast<int32_t>(value)));
}

void PacketSender::SendUInt32D(uint32_t value) {
  log_.Debug(kMessages, "SendUInt32D {0}", value);
  SendBytes(EncodeShortInt32(codes::kSendUInt32D, static_cast<int32_t>(value)));
}

void PacketSender::SendInt32(int32_t value) {
  log_.Debug(kMessages, "SendInt32 {0}", value);
  SendBytes(EncodeShortInt32(codes::kSendInt32, value));
}

// The second argument of Make selects the code: false gives code 8 here, true gives code 7 in
// SendFlagCode7.
void PacketSender::SendFlagCode8(bool flag) {
  log_.Debug(kMessages, "SendFlagCode8 {0}", flag);
  SendBytes(ShortRecord7::Make(flag ? 1 : 0, false).ToBytes());
}

// Sends the notice alone and leaves encryption_active_ as it is. StartEncryption is the method
// that ties the notice to the switch in one hold of the gate.
void PacketSender::SendFlagCode7(bool flag) {
  log_.Debug(kMessages, "SendFlagCode7 {0}", flag);
  SendBytes(ShortRecord7::Make(flag ? 1 : 0, true).ToBytes());
}

void PacketSender::SendTextD(std::string_view text) {
  log_.Debug(kMessages, "SendTextD '{0}'", text);
  SendBytes(EncodeShortText(codes::kSendTextD, text));
}

void PacketSender::SendTextE(std::string_view text) {
  log_.Debug(kMessages, "SendTextE '{0}'", text);
  SendBytes(EncodeShortText(codes::kSendTextE, text));
}

void PacketSender::SendHostOptions(std::span<const HostOptionEntry> entries) {
  log_.Debug(kMessages, "SendHostOptions, {0} entries", entries.size());
  SendBytes(ShortRecord129::Make(entries).ToBytes());
}

void PacketSender::SendChannelText(uint8_t channel, uint32_t value, uint16_t word, std::string_view text) {
  log_.Debug(kMessages, "SendChannelText {0} {1} {2} '{3}'", channel, value, word, text);
  SendBytes(ChannelRecord64{channel, value, word, std::string(text)}.ToBytes());
}

void PacketSender::SendValuesAndWords(uint16_t first, uint16_t second, std::span<const uint16_t> words) {
  // Throws for fewer than four words before anything is logged or written.
  const ShortRecord69 record = ShortRecord69::Make(first, second, words);
  // Indexing words[0] to words[3] depends on Make having refused shorter lists, so this line must
  // stay behind it.
  log_.Debug(kMessages, "SendValuesAndWords {0} {1} {2} {3} {4} {5}", first, second, record.words[0],
             record.words[1], record.words[2], record.words[3]);
  SendBytes(record.ToBytes());
}

void PacketSender::SendCode20() {
  log_.Debug(kMessages, "SendCode20");
  SendBytes(HeaderOnly(codes::kSendUpgradeExpected));
}

void PacketSender::SendCode78() {
  log_.Debug(kMessages, "SendCode78");
  // Needs a named vector, because a span of writable bytes cannot be made from a temporary one.
  // SendChecked is used so that a timeout or unexpected error reaches the caller instead of only
  // the log.
  std::vector<uint8_t> frame = HeaderOnly(codes::kSendHandshakeFollows);
  SendChecked(frame);
}

void PacketSender::SendCode13() {
  log_.Debug(kMessages, "SendCode13");
  // Sent checked like code 78, so a stuck writer shows up at the caller; a stream that is closed
  // or broken still goes unreported here.
  std::vector<uint8_t> frame = HeaderOnly(codes::kSendKeepAlive);
  SendChecked(frame);
}

void PacketSender::SendCode21Text(std::string_view text) {
  log_.Debug(kMessages, "SendCode21Text '{0}'", text);
  // The text record is not tied to one code, so the code is passed in along with the text.
  SendBytes(ShortTextRecord{ShortTextRecord::kViewerCode, std::string(text)}.ToBytes());
}

}  // namespace korvi
