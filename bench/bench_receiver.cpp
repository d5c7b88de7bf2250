// Parse throughput of the packet receiver on the screen stream's shape: full
// 240-byte data chunks back to back, fed in the receive loop's 16384-byte
// blocks (so chunks are cut at block ends), beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "protocol/packets/PacketReceiver.h"
#include "testsupport/RecordingPacketListener.h"

namespace korvi {
namespace {

// The receive loop's block size.
constexpr std::size_t kBlockBytes = 16384;
// Enough blocks that the cut points wander through the chunks.
constexpr std::size_t kStreamBytes = 64 * kBlockBytes;

// Counts chunk bytes and keeps nothing, so only the receiver is measured.
class CountingListener : public RecordingPacketListener {
 public:
  void OnChunkData(std::span<const uint8_t> payload) override { bytes += payload.size(); }
  std::size_t bytes = 0;
};

std::vector<uint8_t> FullChunkStream() {
  std::vector<uint8_t> stream;
  stream.reserve(kStreamBytes + 241);
  while (stream.size() < kStreamBytes) {
    stream.push_back(240);
    for (int i = 0; i < 240; ++i) stream.push_back(static_cast<uint8_t>(i));
  }
  stream.resize(kStreamBytes);
  return stream;
}

void BM_ReceiverFullChunks(benchmark::State& state) {
  std::vector<uint8_t> stream = FullChunkStream();
  CountingListener listener;
  PacketReceiver receiver(listener);
  for (auto _ : state) {
    for (std::size_t p = 0; p < stream.size(); p += kBlockBytes)
      receiver.Process(std::span<uint8_t>(stream.data() + p, kBlockBytes));
    benchmark::DoNotOptimize(listener.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ReceiverFullChunks);

void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> stream = FullChunkStream();
  std::vector<uint8_t> destination(kBlockBytes);
  for (auto _ : state) {
    for (std::size_t p = 0; p < stream.size(); p += kBlockBytes) {
      std::memcpy(destination.data(), stream.data() + p, kBlockBytes);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace
}  // namespace korvi
