// A text with four 32-bit numbers behind a fixed magic value, as it travels
// in the sign-in payloads:
//
//   u16 magic 0xF101 | u16 total length | u32 Number1..Number4 | text bytes
//
// little-endian; the text bytes are the text in UTF-8 followed by one zero
// byte, and the total length counts the 20 header bytes and the text bytes.
// Reading keeps every text byte, so a text read back ends with the zero byte
// the writer appended.
//
// Not synchronized: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/wire/ByteReader.h"
#include "protocol/wire/ByteWriter.h"

namespace korvi {

class TextEnvelope {
 public:
  static constexpr uint16_t kMagic = 0xF101;
  static constexpr std::size_t kHeaderBytes = 20;
  static constexpr char kTerminator = '\0';
  // The total length is one u16, so no more text bytes than this fit.
  static constexpr std::size_t kMaxTextBytes = 0xFFFF - kHeaderBytes;
  // Number3 of an envelope this side builds.
  static constexpr uint32_t kOwnNumber3 = 0x8000;

  // Number3 = 0x8000, Number4 = 0.
  TextEnvelope(uint32_t number1, std::string text, uint32_t number2);
  // Reads one envelope (see ReadEnvelope).
  explicit TextEnvelope(ByteReader& in);

  // Replaces this envelope by the one at the reader's position and moves the
  // reader past it. A wrong magic value throws ResultCodeTextException
  // (0xC004C01A) having read only the magic; a total length below 20 throws
  // InvalidArgumentError; an envelope cut short throws EndOfDataError. On
  // failure the envelope keeps what it had.
  void ReadEnvelope(ByteReader& in);
  // Writes the envelope, EnvelopeLength() bytes. A text too long for the
  // 16-bit total length, or a writer with too little room, throws
  // InvalidArgumentError before anything is written.
  void WriteEnvelope(ByteWriter& out) const;
  // 20 + the text's bytes + the terminator.
  int32_t EnvelopeLength() const;

  const std::string& Text() const { return text_; }
  uint32_t Number1() const { return number1_; }
  uint32_t Number2() const { return number2_; }
  uint32_t Number3() const { return number3_; }
  uint32_t Number4() const { return number4_; }

 private:
  std::string text_;
  uint32_t number1_ = 0;
  uint32_t number2_ = 0;
  uint32_t number3_ = 0;
  uint32_t number4_ = 0;
};

}  // namespace korvi
