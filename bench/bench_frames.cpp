// Cost of cutting a received stream into frames with ClassifyFrame, and of
// decoding the channel-open record, beside a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "protocol/wire/ChannelMessages.h"
#include "protocol/wire/FrameLayer.h"

namespace korvi {
namespace {

// One receive-loop block of the screen stream: mostly full data chunks with a
// short and a channel message among them.
std::vector<uint8_t> SampleStream(std::size_t chunkPayload) {
  std::vector<uint8_t> stream;
  const std::vector<uint8_t> payload(chunkPayload, 0x5A);
  while (stream.size() < 16384 - 300) {
    for (int i = 0; i < 8; ++i) {
      const auto chunk = EncodeDataChunk(payload);
      stream.insert(stream.end(), chunk.begin(), chunk.end());
    }
    const auto open = ChannelOpenMessage{2, ChannelEncoding::Zlib, 9}.ToBytes();
    stream.insert(stream.end(), open.begin(), open.end());
    stream.insert(stream.end(), {0x00, 0x01, 0x0D});
  }
  return stream;
}

void BM_ClassifyEveryFrame(benchmark::State& state) {
  const auto stream = SampleStream(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::span<const uint8_t> rest(stream);
    std::size_t frames = 0;
    while (!rest.empty()) {
      const FrameClass frame = ClassifyFrame(rest);
      rest = rest.subspan(frame.size);
      ++frames;
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_MemcpySameBytes(benchmark::State& state) {
  const auto stream = SampleStream(static_cast<std::size_t>(state.range(0)));
  std::vector<uint8_t> sink(stream.size());
  for (auto _ : state) {
    std::memcpy(sink.data(), stream.data(), stream.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_DecodeChannelOpen(benchmark::State& state) {
  const auto frame = ChannelOpenMessage{2, ChannelEncoding::Zlib, 9}.ToBytes();
  for (auto _ : state) benchmark::DoNotOptimize(ChannelOpenMessage::Decode(frame));
}

// 240 bytes is a full chunk as the pump sends them; 16 bytes a small one.
BENCHMARK(BM_ClassifyEveryFrame)->Arg(16)->Arg(240);
BENCHMARK(BM_MemcpySameBytes)->Arg(16)->Arg(240);
BENCHMARK(BM_DecodeChannelOpen);

}  // namespace
}  // namespace korvi
