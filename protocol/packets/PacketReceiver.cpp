/*
 * Parses one connection's byte stream with a four-state machine and calls the listener once per
 * known message and once per run of data chunks. Process loops over a block; each step consumes
 * bytes, returns the new position and may change state_, while frame_, total_ and remaining_ carry
 * a partial frame into the next block. Reveal decrypts bytes just before a step reads them, so an
 * encryption notice in mid-block governs only what follows it. A completed frame goes through
 * CompleteFrame and HandleFrame to dispatch by kind and code, and the receiver is then Idle again,
 * even when the listener threw.
 */
#include "protocol/packets/PacketReceiver.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "foundation/text/GuidText.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/packets/ChunkListReader.h"
#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "protocol/wire/ShortMessages.h"
#include "protocol/wire/MessageCodes.h"

namespace korvi {
namespace {

using log_module::kMessages;
using log_module::kRawFrames;

// A first byte in this range is itself the length of a data chunk. Zero and the values above the
// range begin message frames, so this one test separates payload from messages.
bool IsChunkLength(uint8_t b) { return b >= 1 && b <= kMaxChunkPayload; }

// For these kinds the second byte is the value itself. Treating it as a length would make the
// parser swallow that many bytes of the following frames.
bool IsValueByteKind(int32_t first) {
  return first == frame_byte::kTwoByteFB || first == frame_byte::kTwoByteFC || first == frame_byte::kTwoByteFD;
}

}  // namespace

PacketReceiver::PacketReceiver(IPacketListener& listener) : listener_(listener), log_(NetClientLog(), this) {
  log_.Debug(kMessages, "packet receiver created");
  // This only saves regrowth for ordinary runs; a longer run still enlarges the vector inside
  // ChunkListReader::Read.
  joined_.reserve(16384);
}

void PacketReceiver::SetCipher(std::shared_ptr<IChannelCipher> cipher) {
  log_.Debug(kMessages, "channel cipher installed: {0}", fmt::ptr(cipher.get()));
  std::lock_guard lock(cipher_mutex_);
  cipher_ = std::move(cipher);
}

// Hands out shared ownership, so a cipher replaced by SetCipher on another thread stays alive
// until the DecryptBlock call using it has returned.
std::shared_ptr<IChannelCipher> PacketReceiver::Cipher() const {
  std::lock_guard lock(cipher_mutex_);
  return cipher_;
}

void PacketReceiver::Reveal(std::span<uint8_t> block, std::size_t end) {
  // Bytes below revealed_ are settled, and asking for them again does nothing; otherwise they
  // would be decrypted twice. With revealed_ 1 and end 6, exactly block[1] to block[5] are
  // decrypted.
  if (end <= revealed_) return;
  if (DecryptionActive()) {
    if (const auto cipher = Cipher()) cipher->DecryptBlock(block.subspan(revealed_, end - revealed_));
  }
  // Advances even when nothing was decrypted, so bytes taken as plain stay plain if decryption is
  // switched on later in the same block.
  revealed_ = end;
}

void PacketReceiver::Process(std::span<uint8_t> block) {
  // revealed_ is an index into the current block and starts over with each one. The parser state
  // is left alone, because the block may begin in the middle of a frame.
  revealed_ = 0;
  std::size_t position = 0;
  while (position < block.size()) {
    switch (state_) {
      case State::Idle:
        // Only the first byte is revealed: it decides which path follows, and revealing more could
        // decrypt bytes behind a notice that is still to be handled.
        Reveal(block, position + 1);
        if (IsChunkLength(block[position])) {
          // A result of 0 means the chunk is cut by the end of the block. ReadHeaderByte then
          // takes the same length byte and collects the payload in frame_ across blocks. The break
          // below leaves the switch, not the loop.
          if (const std::size_t consumed = DeliverChunkRun(block, position); consumed > 0) {
            position += consumed;
            break;
          }
        }
        position = ReadHeaderByte(block, position);
        break;
      case State::NeedLength: position = ReadLengthByte(block, position); break;
      case State::FillingFrame: position = FillFrame(block, position); break;
      case State::FillingChunk: position = FillChunk(block, position); break;
    }
  }
}

// Delivers the complete chunks at `position` in one listener call without passing them through
// frame_. The caller must have revealed the first length byte. state_ stays Idle throughout, so an
// exception from the listener needs no reset here.
std::size_t PacketReceiver::DeliverChunkRun(std::span<uint8_t> block, std::size_t position) {
  // With decryption off the run needs no preparation. revealed_ catches up at the next Reveal,
  // which still leaves these bytes as they are, since the switch changes only in
  // DispatchShortMessage on this same thread.
  if (DecryptionActive()) {
    // Decrypt the run chunk by chunk, each call taking the next length byte
    // along: the run's end is only known from decrypted length bytes, and
    // nothing past the first byte after the run may be decided on yet.
    for (std::size_t p = position; p < block.size();) {
      const uint8_t ch = block[p];
      if (!IsChunkLength(ch) || p + ch + 1 > block.size()) break;
      p += std::size_t{ch} + 1;
      // For chunks of 2 and 3 at position 0 in a block of 8 bytes, p goes to 3 and then 7,
      // revealing up to 4 and then 8. The minimum matters when a run ends exactly at the end of
      // the block, where p + 1 would lie outside it.
      Reveal(block, std::min(block.size(), p + 1));
    }
  }
  // Read walks the run again, now over readable bytes and with the same length and bounds tests,
  // so it stops at the same chunk as the loop above.
  const std::size_t consumed = ChunkListReader::Read(block, position, joined_, false);
  if (consumed > 0) listener_.OnChunkData(joined_);
  return consumed;
}

// Chooses the state from the first byte of a frame, which Process has already revealed. It
// consumes that one byte and no more, so the rest may arrive in a later block.
std::size_t PacketReceiver::ReadHeaderByte(std::span<uint8_t> block, std::size_t position) {
  const uint8_t b = block[position];
  first_byte_ = b;
  if (IsChunkLength(b)) {
    state_ = State::FillingChunk;
    // The length byte is not stored, because frame_ holds only the payload of a chunk. With both
    // counts equal, FillChunk begins writing at index 0.
    total_ = remaining_ = b;
  } else if (b == frame_byte::kFiveByteFE) {
    log_.Debug(kRawFrames, "frame 0x{0:02X} begins", b);
    frame_[0] = b;
    // This kind has a fixed size and no length byte: the kind byte is in place and four value
    // bytes are still to come.
    total_ = 5;
    remaining_ = 4;
    state_ = State::FillingFrame;
  } else if (b == frame_byte::kTwoByteFF) {
    frame_[0] = b;
    total_ = 2;
    remaining_ = 1;
    state_ = State::FillingFrame;
  } else {
    log_.Debug(kRawFrames, "frame 0x{0:02X} begins", b);
    // Unknown first bytes take this path too, so such a frame is measured by its length byte and
    // can be skipped whole. frame_ is filled in ReadLengthByte, which is why first_byte_ has to
    // survive a block boundary.
    state_ = State::NeedLength;
  }
  return position + 1;
}

std::size_t PacketReceiver::ReadLengthByte(std::span<uint8_t> block, std::size_t position) {
  Reveal(block, position + 1);
  const uint8_t b = block[position];
  frame_[0] = static_cast<uint8_t>(first_byte_);
  frame_[1] = b;
  if (IsValueByteKind(first_byte_)) {
    // The second byte of 0xFB, 0xFC and 0xFD is the message's value, not a length.
    total_ = 2;
    remaining_ = 0;
  } else {
    // The length byte counts what follows the two header bytes. A value of 5 gives a frame of 7
    // bytes; the largest, 255, gives 257, which frame_ must be able to hold.
    total_ = std::size_t{b} + 2;
    remaining_ = b;
  }
  // Must come before CompleteFrame, whose reset to Idle has to be the last change of state. Set
  // afterwards, it would leave the parser filling a frame with nothing missing.
  state_ = State::FillingFrame;
  // A frame complete with this byte is handled now, not when more bytes come.
  if (remaining_ == 0) CompleteFrame();
  return position + 1;
}

// Takes what the block offers, up to the end of the frame, and completes the frame with its last
// byte. Bytes of the next frame stay unrevealed, which lets an encryption notice take effect
// exactly behind itself.
std::size_t PacketReceiver::FillFrame(std::span<uint8_t> block, std::size_t position) {
  const std::size_t n = std::min(remaining_, block.size() - position);
  Reveal(block, position + n);
  // total_ - remaining_ is the number of bytes already stored. With total_ 7, remaining_ 5 and 3
  // bytes left in the block, they go to frame_[2] to frame_[4] and 2 remain missing.
  std::memcpy(frame_.data() + (total_ - remaining_), block.data() + position, n);
  remaining_ -= n;
  if (remaining_ == 0) CompleteFrame();
  return position + n;
}

// Collects a chunk that was cut by the end of a block. Only this one chunk goes through frame_;
// complete chunks behind it are again joined by DeliverChunkRun.
std::size_t PacketReceiver::FillChunk(std::span<uint8_t> block, std::size_t position) {
  const std::size_t n = std::min(remaining_, block.size() - position);
  Reveal(block, position + n);
  std::memcpy(frame_.data() + (total_ - remaining_), block.data() + position, n);
  remaining_ -= n;
  if (remaining_ == 0) {
    // Idle again afterwards, whether the listener succeeded or threw.
    try {
      // The span points into frame_, which the next frame overwrites, so it holds this payload
      // only for the duration of the call.
      listener_.OnChunkData(std::span<const uint8_t>(frame_.data(), total_));
    } catch (...) {
      ResetToIdle();
      throw;
    }
    ResetToIdle();
  }
  return position + n;
}

// Handles the frame while state_ is still FillingFrame. Without the reset on both paths, the next
// step would copy zero bytes, find nothing missing and handle the same frame again.
void PacketReceiver::CompleteFrame() {
  // Idle again afterwards, whether the frame was handled or its handling threw.
  try {
    HandleFrame(std::span<const uint8_t>(frame_.data(), total_));
  } catch (...) {
    ResetToIdle();
    throw;
  }
  ResetToIdle();
}

// first_byte_ and the contents of frame_ are left stale, as both are written again before they are
// next read.
void PacketReceiver::ResetToIdle() {
  state_ = State::Idle;
  total_ = 0;
  remaining_ = 0;
}

// Routes a whole frame by its first byte. Frames arriving here have at least two bytes, because
// the smallest total_ set for a message frame is 2.
void PacketReceiver::HandleFrame(std::span<const uint8_t> frame) {
  const uint8_t kind = frame[0];
  log_.Debug(kRawFrames, "frame 0x{0:02X} of {1} bytes complete", kind, frame.size());
  switch (kind) {
    case frame_byte::kShortMessage: DispatchShortMessage(frame); return;
    case frame_byte::kChannelMessage: DispatchByCode(frame); return;
    case frame_byte::kTwoByteFB: {
      const TwoByteRecord record = TwoByteRecord::Decode(frame);
      log_.Debug(kMessages, "two-byte message 0xFB, value {0}", record.value);
      listener_.OnTwoByteMessageFB(record);
      return;
    }
    case frame_byte::kTwoByteFC: {
      const TwoByteRecord record = TwoByteRecord::Decode(frame);
      log_.Debug(kMessages, "two-byte message 0xFC, value {0}", record.value);
      listener_.OnTwoByteMessageFC(record);
      return;
    }
    case frame_byte::kTwoByteFD: {
      const TwoByteRecord record = TwoByteRecord::Decode(frame);
      log_.Debug(kMessages, "two-byte message 0xFD, value {0}", record.value);
      listener_.OnTwoByteMessageFD(record);
      return;
    }
    case frame_byte::kTwoByteFF: listener_.OnTwoByteMessageFF(ByteMessageFF::Decode(frame)); return;
    case frame_byte::kFiveByteFE: listener_.OnFiveByteMessageFE(Int32MessageFE::Decode(frame)); return;
    // The frame has been consumed in full, so dropping it leaves the parser at the start of the
    // next one.
    default: log_.Info(kMessages, "frame of unknown kind 0x{0:02X} dropped", kind); return;
  }
}

// Record is deduced from the parameter type of `operation`, so naming the listener method also
// selects the decoder. Reading frame[2] relies on DispatchShortMessage having read the header
// first, which throws for a frame without a code.
template <class Record>
void PacketReceiver::Plain(std::span<const uint8_t> frame, void (IPacketListener::*operation)(const Record&)) {
  const Record record = Record::Decode(frame);
  log_.Debug(kMessages, "short message {0} decoded", frame[2]);
  (listener_.*operation)(record);
}

void PacketReceiver::DispatchShortMessage(std::span<const uint8_t> frame) {
  // Throws the protocol error for a frame without its code.
  const uint8_t code = WireHeader::Read(frame).code;
  log_.Debug(kMessages, "short message {0}", code);
  using message_codes::ShortHandler;
  // Codes are mapped to handler names first, since handler numbers differ from wire codes: code 15
  // arrives at H01 and code 7 at H09. A new code needs its route in the table as well as a case
  // here.
  switch (message_codes::ShortHandlerFor(code)) {
    case ShortHandler::H01: {
      const auto record = ShortRecord15::Decode(frame);
      log_.Debug(kMessages, "short message {0}: {1}", code, record.value);
      listener_.OnShortMessage01(record);
      return;
    }
    case ShortHandler::H02: {
      const auto record = ShortRecord6::Decode(frame);
      log_.Debug(kMessages, "short message {0}: {1}", code, record.value);
      listener_.OnShortMessage02(record);
      return;
    }
    case ShortHandler::H03: {
      const auto record = ShortRecord2::Decode(frame);
      log_.Debug(kMessages, "identity: text '{0}', id {1}", record.text, GuidToText(record.id));
      listener_.OnShortMessage03(record);
      return;
    }
    case ShortHandler::H04: {
      const auto record = ShortRecord18::Decode(frame);
      log_.Debug(kMessages, "host information: texts '{0}' and '{1}', ids {2} and {3}", record.text,
                 record.SecondText(), GuidToText(record.firstId), GuidToText(record.secondId));
      listener_.OnShortMessage04(record);
      return;
    }
    case ShortHandler::H05: {
      const auto record = ShortRecord1::Decode(frame);
      // The item list may be empty, and front() on an empty list is undefined, so 0 is logged in
      // that case.
      log_.Debug(kMessages, "hello: {0}, {1}, name '{2}', first item {3}", record.version, record.secondValue,
                 record.name, record.items.empty() ? 0 : record.items.front());
      listener_.OnShortMessage05(record);
      return;
    }
    case ShortHandler::H06: {
      const auto record = ShortRecord64::Decode(frame);
      log_.Debug(kMessages, "protocol version {0}", record.value);
      listener_.OnShortMessage06(record);
      return;
    }
    // Header-only messages have no record, so nothing is decoded for them and the listener gets
    // just the call.
    case ShortHandler::H07: listener_.OnShortMessage07(); return;
    case ShortHandler::H08: {
      const auto record = ShortRecord7::Decode(frame);
      log_.Debug(kMessages, "value notice");
      listener_.OnShortMessage08(record);
      return;
    }
    // Uses the same record type as H08, but only this code changes the receiver's own state.
    case ShortHandler::H09: {
      const auto record = ShortRecord7::Decode(frame);
      // Takes effect from the byte after this message on (see Reveal).
      decryption_active_.store(record.value != 0, std::memory_order_release);
      log_.Debug(kMessages, "encryption notice: decryption {0}", record.value != 0);
      listener_.OnShortMessage09(record);
      return;
    }
    case ShortHandler::H10: Plain(frame, &IPacketListener::OnShortMessage10); return;
    case ShortHandler::H11: Plain(frame, &IPacketListener::OnShortMessage11); return;
    case ShortHandler::H12: Plain(frame, &IPacketListener::OnShortMessage12); return;
    case ShortHandler::H13: Plain(frame, &IPacketListener::OnShortMessage13); return;
    case ShortHandler::H14: Plain(frame, &IPacketListener::OnShortMessage14); return;
    case ShortHandler::H15: Plain(frame, &IPacketListener::OnShortMessage15); return;
    case ShortHandler::H16: Plain(frame, &IPacketListener::OnShortMessage16); return;
    case ShortHandler::H17: Plain(frame, &IPacketListener::OnShortMessage17); return;
    case ShortHandler::H18: Plain(frame, &IPacketListener::OnShortMessage18); return;
    case ShortHandler::H19: Plain(frame, &IPacketListener::OnShortMessage19); return;
    case ShortHandler::H20: Plain(frame, &IPacketListener::OnShortMessage20); return;
    case ShortHandler::H21: Plain(frame, &IPacketListener::OnShortMessage21); return;
    case ShortHandler::H22:
      log_.Debug(kMessages, "short message {0}", code);
      listener_.OnShortMessage22();
      return;
    case ShortHandler::H23: Plain(frame, &IPacketListener::OnShortMessage23); return;
    case ShortHandler::H24: Plain(frame, &IPacketListener::OnShortMessage24); return;
    case ShortHandler::H25: Plain(frame, &IPacketListener::OnShortMessage25); return;
    case ShortHandler::H26: Plain(frame, &IPacketListener::OnShortMessage26); return;
    case ShortHandler::H27: Plain(frame, &IPacketListener::OnShortMessage27); return;
    case ShortHandler::H28:
      log_.Debug(kMessages, "short message {0}", code);
      listener_.OnShortMessage28();
      return;
    case ShortHandler::H29:
      log_.Debug(kMessages, "short message {0}", code);
      listener_.OnShortMessage29();
      return;
    case ShortHandler::H30: Plain(frame, &IPacketListener::OnShortMessage30); return;
    // Codes without a route leave the switch for the log line below; the listener is not told of
    // them.
    case ShortHandler::None: break;
  }
  log_.Info(kMessages, "short message with unknown code {0} dropped", code);
}

// Handles frames that carry a channel number besides the code. The header is read first, so a
// frame too short for both throws before a record is decoded or the listener is called.
void PacketReceiver::DispatchByCode(std::span<const uint8_t> frame) {
  // Throws the protocol error for a frame without its code and channel.
  const WireHeaderExt header = WireHeaderExt::Read(frame);
  const uint8_t code = header.code;
  const uint8_t channel = header.channel;
  log_.Debug(kMessages, "channel message {0} on channel {1}", code, channel);
  switch (code) {
    // The case labels come from the record types themselves, so two records claiming the same code
    // would not compile.
    case ChannelRecord1::kCode: {
      const auto record = ChannelRecord1::Decode(frame);
      log_.Debug(kMessages, "channel {0}: value {1}", channel, record.value);
      listener_.OnChannelMessage1(record);
      return;
    }
    case ChannelRecord2::kCode: {
      const auto record = ChannelRecord2::Decode(frame);
      log_.Debug(kMessages, "channel {0}: notice {1}", channel, code);
      listener_.OnChannelMessage2(record);
      return;
    }
    case ChannelOpenMessage::kCode: {
      const auto record = ChannelOpenMessage::Decode(frame);
      log_.Debug(kMessages, "channel {0}: opened with encoding {1}, parameter {2}", channel,
                 static_cast<uint16_t>(record.encoding), record.parameter);
      listener_.OnChannelMessage3(record);
      return;
    }
    case ChannelRecord4::kCode: {
      const auto record = ChannelRecord4::Decode(frame);
      log_.Debug(kMessages, "channel {0}: value {1}", channel, record.value);
      listener_.OnChannelMessage4(record);
      return;
    }
    case ChannelRecord64::kCode: {
      const auto record = ChannelRecord64::Decode(frame);
      log_.Debug(kMessages, "channel {0}: text '{1}' with {2} and {3}", channel, record.text, record.value,
                 record.word);
      listener_.OnChannelMessage64(record);
      return;
    }
    case ChannelRecord66::kCode: {
      const auto record = ChannelRecord66::Decode(frame);
      log_.Debug(kMessages, "channel {0}: value {1}", channel, record.value);
      listener_.OnChannelMessage66(record);
      return;
    }
    case ChannelRecord128::kCode: {
      const auto record = ChannelRecord128::Decode(frame);
      log_.Debug(kMessages, "channel counters {0}, {1}, {2}, {3}", record.leading, record.value1, record.value2,
                 record.value3);
      listener_.OnChannelMessage128(record);
      return;
    }
    case ChannelRecord129::kCode: {
      const auto record = ChannelRecord129::Decode(frame);
      // Only the size goes to the log; the data itself goes to the listener alone.
      log_.Debug(kMessages, "channel {0}: data block of {1} bytes", channel, record.data.size());
      listener_.OnChannelMessage129(record);
      return;
    }
    case ChannelRecord134::kCode: {
      const auto record = ChannelRecord134::Decode(frame);
      log_.Debug(kMessages, "channel {0}: notice {1}", channel, code);
      listener_.OnChannelMessage134(record);
      return;
    }
    case ChannelRecord135::kCode: {
      const auto record = ChannelRecord135::Decode(frame);
      // A zero flag1 marks the values as absent, so they are not logged. The record is still
      // passed on, and the listener has to check the flag itself.
      if (record.flag1 != 0) {
        log_.Debug(kMessages, "channel values: flag {0}, {1}, {2}, {3}, {4}", record.flag2, record.values[0],
                   record.values[1], record.values[2], record.values[5]);
      } else {
        log_.Debug(kMessages, "channel values absent");
      }
      listener_.OnChannelMessage135(record);
      return;
    }
    case ChannelRecord136::kCode: {
      const auto record = ChannelRecord136::Decode(frame);
      log_.Debug(kMessages, "channel {0}: switch {1} with {2}, {3}, {4}, {5}, {6}, {7}", channel, record.flag,
                 record.values[0], record.values[1], record.values[2], record.values[3], record.values[4],
                 record.values[5]);
      listener_.OnChannelMessage136(record);
      return;
    }
    case ChannelRecord137::kCode: {
      const auto record = ChannelRecord137::Decode(frame);
      log_.Debug(kMessages, "channel {0}: data block of {1} bytes", channel, record.data.size());
      listener_.OnChannelMessage137(record);
      return;
    }
    case ChannelRecord138::kCode: {
      const auto record = ChannelRecord138::Decode(frame);
      log_.Debug(kMessages, "channel {0}: values {1}, {2}, {3}", channel, record.value1, record.value2,
                 record.value3);
      listener_.OnChannelMessage138(record);
      return;
    }
    case ChannelRecord160::kCode: {
      const auto record = ChannelRecord160::Decode(frame);
      log_.Debug(kMessages, "channel {0}: identity {1}", channel, record.value);
      listener_.OnChannelMessage160(record);
      return;
    }
    case ChannelRecord161::kCode: {
      const auto record = ChannelRecord161::Decode(frame);
      log_.Debug(kMessages, "channel {0}: identity {1}", channel, GuidToText(record.id));
      listener_.OnChannelMessage161(record);
      return;
    }
    default: break;
  }
  // An unknown code is not an error: the frame is dropped and parsing goes on with the next one.
  log_.Info(kMessages, "channel message with unknown code {0} on channel {1} dropped", code, channel);
}

}  // namespace korvi
