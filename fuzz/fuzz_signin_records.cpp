// Arbitrary bytes as the peer's side of channel 16: read as sign-in records
// (plain or through the channel's inflating stream, chosen by the first byte),
// and each record's payload offered to every payload parser. A refusal must be
// a KorviError (the reader's 0xC004C01A, a payload's own code or end of data);
// anything else is for the sanitizers and the fuzzer to report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "client/signin/NegotiationRecordReader.h"
#include "client/signin/SignInLimits.h"
#include "client/signin/SignInPayloads.h"
#include "client/signin/ZlibChannelStreams.h"
#include "foundation/core/KorviError.h"
#include "protocol/streams/BlockingPipeStream.h"

namespace korvi::signin {
namespace {

template <class Payload>
void TryParse(std::span<const uint8_t> bytes) {
  Payload payload;
  ByteReader in(bytes);
  try {
    payload.Read(in);
  } catch (const KorviError&) {
  }
}

void ParseEveryKind(std::span<const uint8_t> bytes) {
  TryParse<VersionedListPayload>(bytes);
  TryParse<VersionedTextPayload>(bytes);
  TryParse<MethodOfferPayload>(bytes);
  TryParse<EnvelopeTokenPayload>(bytes);
  TryParse<BytesPayload>(bytes);
  TryParse<ValuePayload>(bytes);
  TryParse<KeyOfferPayload>(bytes);
  TryParse<KeyReplyPayload>(bytes);
  TryParse<KeyAnswerPayload>(bytes);
  TryParse<SignedKeyOfferPayload>(bytes);
  TryParse<TextAttributesPayload>(bytes);
}

}  // namespace
}  // namespace korvi::signin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace korvi;
  using namespace korvi::signin;
  if (size == 0) return 0;
  const bool compressed = (data[0] & 1) != 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  ParseEveryKind(rest);

  auto pipe = std::make_shared<BlockingPipeStream>(static_cast<int32_t>(rest.size() + 1));
  pipe->Write(rest);
  pipe->MarkClosed();
  std::shared_ptr<Stream> source = pipe;
  if (compressed) source = std::make_shared<InflatingStream>(pipe, kMaxInflatedChannelBytes);
  NegotiationRecordReader reader(source);
  auto seen = reader.ChallengeReceived.Subscribe([](const BytesPayload&) {});
  for (int i = 0; i < 64; ++i) {
    try {
      reader.ReadNext();
    } catch (const KorviError&) {
      break;
    }
  }
  // Records read directly also go through every parser.
  auto again = std::make_shared<BlockingPipeStream>(static_cast<int32_t>(rest.size() + 1));
  again->Write(rest);
  again->MarkClosed();
  for (int i = 0; i < 64; ++i) {
    try {
      const NegotiationRecord record = ReadNegotiationRecord(*again);
      ParseEveryKind(record.Payload);
    } catch (const KorviError&) {
      break;
    }
  }
  return 0;
}
