// Framing through the WebSocket send buffer: payload copied in pieces into the
// free segment and committed, a header written in front of it in network
// order, the frame taken as one segment; beside plain memcpy of the same
// pieces into an array with the header bytes stored by hand.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "transports/buffer/ByteBuffer.h"
#include "transports/buffer/NetworkOrder.h"

namespace korvi {
namespace {

// The send buffer's shape: a frame carries at most 16370 payload bytes.
constexpr int32_t kCapacity = 16384;
constexpr int32_t kReserve = 14;
// Header of a frame with a 16-bit length: two bytes and the length.
constexpr int32_t kHeaderBytes = 4;

void BM_ByteBufferFrames(benchmark::State& state) {
  const auto piece = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> source(static_cast<std::size_t>(piece), 0x5A);
  ByteBuffer buffer(kCapacity, kReserve);
  int64_t bytes = 0;
  for (auto _ : state) {
    buffer.Reset();
    while (buffer.FreeAtEnd() >= piece) {
      std::memcpy(buffer.FreeSegment().Bytes().data(), source.data(), source.size());
      buffer.Commit(piece);
    }
    auto header = buffer.HeaderSegment(kHeaderBytes);
    header.Bytes()[0] = 0x82;
    header.Bytes()[1] = 126;
    NetworkOrder::WriteUInt16(header.Array, header.Offset + 2, static_cast<uint16_t>(buffer.Count()));
    const ByteSegment frame = buffer.FrameSegment(kHeaderBytes);
    benchmark::DoNotOptimize(frame.Bytes().data());
    bytes += frame.Count;
  }
  state.SetBytesProcessed(bytes);
}

void BM_MemcpySameFrames(benchmark::State& state) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> source(piece, 0x5A);
  std::vector<uint8_t> frame(kCapacity);
  int64_t bytes = 0;
  for (auto _ : state) {
    std::size_t end = kReserve;
    while (frame.size() - end >= piece) {
      std::memcpy(frame.data() + end, source.data(), piece);
      end += piece;
    }
    const std::size_t count = end - kReserve;
    uint8_t* header = frame.data() + kReserve - kHeaderBytes;
    header[0] = 0x82;
    header[1] = 126;
    header[2] = static_cast<uint8_t>(count >> 8);
    header[3] = static_cast<uint8_t>(count);
    benchmark::DoNotOptimize(header);
    bytes += static_cast<int64_t>(count + kHeaderBytes);
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_ByteBufferFrames)->Arg(64)->Arg(1024)->Arg(4096);
BENCHMARK(BM_MemcpySameFrames)->Arg(64)->Arg(1024)->Arg(4096);

}  // namespace
}  // namespace korvi
