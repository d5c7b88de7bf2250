// Arbitrary bytes through frame classification and every record decoder. The
// input is cut into blocks whose sizes come from the input itself, the way a
// receiver gets a stream, and every complete frame goes to every decoder of
// its kind; the raw input goes to every decoder as well. Decoders may refuse
// with a KorviError; anything else (a crash, an overread) is for the
// sanitizers to report. A record read back and built again must read back
// the same, unless building refuses it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "foundation/core/KorviError.h"
#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/FrameLayer.h"
#include "protocol/wire/ShortMessages.h"

namespace korvi {
namespace {

template <class Decode>
void Try(Decode decode) {
  try {
    decode();
  } catch (const KorviError&) {
  }
}

template <class Record>
void RoundTrip(std::span<const uint8_t> frame) {
  try {
    const Record first = Record::Decode(frame);
    if (!(Record::Decode(first.ToBytes()) == first)) std::abort();
  } catch (const KorviError&) {
  }
}

void ShortDecoders(std::span<const uint8_t> f) {
  RoundTrip<ShortRecord1>(f);
  RoundTrip<ShortRecord2>(f);
  RoundTrip<ShortRecord3>(f);
  RoundTrip<ShortRecord5>(f);
  RoundTrip<ShortRecord7>(f);
  RoundTrip<ShortRecord9>(f);
  RoundTrip<ShortRecord10>(f);
  RoundTrip<ShortRecord12>(f);
  RoundTrip<ShortRecord18>(f);
  RoundTrip<ShortRecord64>(f);
  RoundTrip<ShortRecord65>(f);
  RoundTrip<ShortRecord69>(f);
  RoundTrip<ShortRecord73>(f);
  RoundTrip<ShortRecord76>(f);
  RoundTrip<ShortRecord77>(f);
  RoundTrip<ShortRecord128>(f);
  RoundTrip<ShortRecord129>(f);
  RoundTrip<ShortTextRecord>(f);
  RoundTrip<HeaderOnlyShortMessage>(f);
  Try([&] { ShortRecord18::Decode(f).SecondText(); });
  Try([&] { ShortRecord73::Decode(f).Time(); });
  Try([&] { ShortRecord129::Decode(f).GetEntries(); });
  // Texts read from the 211-byte area may not fit the 210 bytes a writer fills.
  Try([&] { ShortRecord130::Decode(f).ToBytes(); });
  Try([&] { ShortRecordA::Decode(f); });
  Try([&] { ShortRecordB::Decode(f); });
  Try([&] { ShortRecordC::Decode(f); });
}

void ChannelDecoders(std::span<const uint8_t> f) {
  RoundTrip<ChannelRecord1>(f);
  RoundTrip<ChannelRecord4>(f);
  RoundTrip<ChannelRecord2>(f);
  RoundTrip<ChannelRecord133>(f);
  RoundTrip<ChannelRecord134>(f);
  RoundTrip<ChannelOpenMessage>(f);
  RoundTrip<ChannelRecord64>(f);
  RoundTrip<ChannelRecord66>(f);
  RoundTrip<ChannelRecord129>(f);
  RoundTrip<ChannelRecord132>(f);
  RoundTrip<ChannelRecord137>(f);
  RoundTrip<ChannelRecord138>(f);
  RoundTrip<ChannelRecord160>(f);
  RoundTrip<ChannelRecord161>(f);
  RoundTrip<ChannelRecord128>(f);
  RoundTrip<ChannelRecord135>(f);
  RoundTrip<ChannelRecord136>(f);
}

void OtherDecoders(std::span<const uint8_t> f) {
  Try([&] { DataChunkPayload(f); });
  RoundTrip<ByteMessageFF>(f);
  RoundTrip<Int32MessageFE>(f);
  Try([&] { TwoByteRecord::Decode(f).ToBytes(); });
}

void HandleFrame(std::span<const uint8_t> frame, const FrameClass& what) {
  if (what.size != frame.size() || frame.size() > kMaxFrameBytes) std::abort();
  if (what.status == FrameStatus::Malformed) {
    try {
      ThrowMalformedFrame(frame);
    } catch (const KorviError&) {
      return;
    }
    std::abort();  // a malformed frame must be refused
  }
  switch (what.kind) {
    case FrameKind::ShortMessage: ShortDecoders(frame); break;
    case FrameKind::ChannelMessage: ChannelDecoders(frame); break;
    default: OtherDecoders(frame); break;
  }
}

}  // namespace
}  // namespace korvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  const std::span<const uint8_t> input(data, size);

  std::vector<uint8_t> pending;
  uint32_t seed = size > 0 ? data[0] : 0;
  for (std::size_t at = 0; at < size;) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t block = std::min<std::size_t>(1 + (seed >> 16) % 64, size - at);
    pending.insert(pending.end(), data + at, data + at + block);
    at += block;
    std::size_t used = 0;
    for (;;) {
      const auto rest = std::span<const uint8_t>(pending).subspan(used);
      const FrameClass what = ClassifyFrame(rest);
      if (what.status == FrameStatus::NeedMore) break;
      HandleFrame(rest.first(what.size), what);
      used += what.size;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
  }

  ShortDecoders(input);
  ChannelDecoders(input);
  OtherDecoders(input);
  return 0;
}
