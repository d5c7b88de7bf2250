/*
 * Converts a text and four numbers to and from their wire form. Reading parses into locals and
 * changes the object only once all input has been taken; writing makes all its checks before the
 * first byte goes out, so a refused call leaves the envelope or the writer's output as it was. The
 * terminator is added on writing but stays part of the text on reading, so an envelope that is
 * read and written again carries one zero byte more.
 */
#include "client/records/TextEnvelope.h"

#include <algorithm>
#include <limits>
#include <span>

#include "foundation/clienterrors/ClientException.h"
#include "foundation/clienterrors/NetClientLog.h"
#include "foundation/errors/ResultCodes.h"
#include "foundation/logging/OwnerLogger.h"

namespace korvi {
namespace {

bool DebugOn() { return Logger::Level() >= kLogDebug && Logger::IsModuleEnabled(log_module::kClient); }

}  // namespace

TextEnvelope::TextEnvelope(uint32_t number1, std::string text, uint32_t number2)
    : text_(std::move(text)), number1_(number1), number2_(number2), number3_(kOwnNumber3), number4_(0) {
  if (DebugOn()) {
    // The parameter has been moved from by now, so the size comes from text_.
    OwnerLogger(NetClientLog(), this)
        .Debug(log_module::kClient, "envelope {0} of {1} text bytes, {2}", number1_, text_.size(), number2_);
  }
}

TextEnvelope::TextEnvelope(ByteReader& in) { ReadEnvelope(in); }

void TextEnvelope::ReadEnvelope(ByteReader& in) {
  const uint16_t magic = in.U16();
  // Checked before anything else is read, so a foreign record costs the reader two bytes only.
  if (magic != kMagic) throw ResultCodeTextException(result_code::kBadStructure);
  const uint16_t total = in.U16();
  const uint32_t n1 = in.U32();
  const uint32_t n2 = in.U32();
  const uint32_t n3 = in.U32();
  const uint32_t n4 = in.U32();
  if (DebugOn()) {
    OwnerLogger(NetClientLog(), this)
        .Debug(log_module::kClient, "envelope read: {0} {1} {2} {3}, total {4}", n1, n2, n3, n4, total);
  }
  // The subtraction below is unsigned: a total of 19 would wrap to a huge count instead of giving
  // -1.
  if (total < kHeaderBytes) {
    throw InvalidArgumentError("text envelope of total length " + std::to_string(total) + ", need at least " +
                               std::to_string(kHeaderBytes));
  }
  // A total of 24 leaves 4 text bytes, "abc" and its terminator.
  const std::span<const uint8_t> bytes = in.Bytes(total - kHeaderBytes);
  // The text goes first because its allocation can still throw; the number assignments after it
  // cannot.
  text_.assign(bytes.begin(), bytes.end());
  number1_ = n1;
  number2_ = n2;
  number3_ = n3;
  number4_ = n4;
}

void TextEnvelope::WriteEnvelope(ByteWriter& out) const {
  const std::size_t textBytes = text_.size() + 1;
  // The limit is 65515 with the terminator counted. One byte more would make the total 65536,
  // which the 16-bit cast below would turn into 0.
  if (textBytes > kMaxTextBytes) {
    throw InvalidArgumentError("text of " + std::to_string(text_.size()) + " bytes does not fit a text envelope (at most " +
                               std::to_string(kMaxTextBytes - 1) + ")");
  }
  const std::size_t total = kHeaderBytes + textBytes;
  if (DebugOn()) {
    OwnerLogger(NetClientLog(), this)
        .Debug(log_module::kClient, "envelope write: {0} {1} {2} {3}, total {4}", number1_, number2_, number3_, number4_,
               total);
  }
  // Checked for the whole envelope at once, so a short writer never receives a header without its
  // text.
  if (out.Remaining() < total) {
    throw InvalidArgumentError("text envelope of " + std::to_string(total) + " bytes, " +
                               std::to_string(out.Remaining()) + " left in the record");
  }
  out.U16(kMagic);
  out.U16(static_cast<uint16_t>(total));
  out.U32(number1_);
  out.U32(number2_);
  out.U32(number3_);
  out.U32(number4_);
  out.Bytes(std::span(reinterpret_cast<const uint8_t*>(text_.data()), text_.size()));
  out.U8(static_cast<uint8_t>(kTerminator));
}

int32_t TextEnvelope::EnvelopeLength() const {
  constexpr std::size_t kMax = std::numeric_limits<int32_t>::max();
  // Not held to the 16-bit limit: a text too long to write still reports its real length, capped
  // only at the int32 maximum.
  return static_cast<int32_t>(std::min(kHeaderBytes + text_.size() + 1, kMax));
}

}  // namespace korvi
