// Throughput of the blocking pipe between a writer thread and a reader thread,
// beside a plain memcpy of the same bytes in the same pieces. The CPU time is
// the whole process's, both threads: a side that spins while it waits shows
// there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/streams/PipeRing.h"

namespace korvi {
namespace {

// Bytes moved per iteration: large enough that starting the writer thread
// does not show in the result.
constexpr std::size_t kBytesPerIteration = 4 << 20;
// The ring every pipe of the system has.
constexpr int32_t kCapacity = kPipeRingBytes;
// The ring the pipes had before, for comparison.
constexpr int32_t kSmallRing = 4096;

// Pieces of range(0) bytes written, read into a buffer of range(1) bytes,
// through a ring of range(2) bytes.
void BM_PipeBetweenTwoThreads(benchmark::State& state) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> source(piece, 0x5A);
  std::vector<uint8_t> sink(static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    BlockingPipeStream pipe(static_cast<int32_t>(state.range(2)));
    std::jthread writer([&] {
      for (std::size_t sent = 0; sent < kBytesPerIteration; sent += piece) pipe.Write(source);
    });
    std::size_t received = 0;
    while (received < kBytesPerIteration) received += pipe.Read(sink);
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytesPerIteration);
}

void BM_MemcpySameBytes(benchmark::State& state) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> source(piece, 0x5A);
  std::vector<uint8_t> ring(kCapacity);
  std::vector<uint8_t> sink(piece);
  for (auto _ : state) {
    // Each byte is copied twice, in and out of a ring, as through the pipe.
    for (std::size_t moved = 0; moved < kBytesPerIteration; moved += piece) {
      std::memcpy(ring.data(), source.data(), std::min<std::size_t>(piece, ring.size()));
      std::memcpy(sink.data(), ring.data(), std::min<std::size_t>(piece, ring.size()));
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytesPerIteration);
}

// 240 bytes is one channel data chunk, 4096 one inflated piece of the
// screen's stream, 16384 a TLS record's worth and 65536 a round of channel
// data; the screen's reader and the channel pump read up to a record's worth.
BENCHMARK(BM_PipeBetweenTwoThreads)
    ->Args({240, 16384, kCapacity})
    ->Args({4096, 16384, kCapacity})
    ->Args({16384, 16384, kCapacity})
    ->Args({65536, 16384, kCapacity})
    ->Args({240, 4096, kSmallRing})
    ->Args({4096, 4096, kSmallRing})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameBytes)->Arg(240)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvi
