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

// Work of `units` steps on `bytes`, as a stand-in for inflating or decoding
// them; the result depends on every step, so none is left out.
uint64_t Work(std::span<const uint8_t> bytes, int64_t units) {
  uint64_t value = bytes.empty() ? 1 : bytes[0];
  for (int64_t i = 0; i < units; ++i) value = value * 6364136223846793005ULL + 1442695040888963407ULL;
  return value;
}

// The screen's pattern: the channel thread works on each 4 KiB piece before it
// writes it (the inflate), the reader works on what it reads (the decode),
// range(0) and range(1) units per 4 KiB; the writer writes range(2) pieces at
// a time in one burst (those of one received record). The process CPU beyond
// the same work done on one thread (BM_WorkAlone) is what the hand-offs cost;
// a side that spins while the other works shows there.
constexpr std::size_t kWorkPiece = 4096;

void BM_PipeBetweenWorkingSides(benchmark::State& state) {
  const std::vector<uint8_t> source(kWorkPiece, 0x5A);
  std::vector<uint8_t> sink(16384);
  uint64_t sum = 0;
  for (auto _ : state) {
    BlockingPipeStream pipe(kCapacity);
    std::jthread writer([&] {
      const auto perBurst = static_cast<std::size_t>(state.range(2));
      std::vector<uint8_t> pieces(kWorkPiece * perBurst, 0x5A);
      uint64_t mine = 0;
      for (std::size_t sent = 0; sent < kBytesPerIteration; sent += pieces.size()) {
        for (std::size_t i = 0; i < perBurst; ++i) mine += Work(source, state.range(0));
        BlockingPipeStream::Burst burst(pipe);
        for (std::size_t at = 0; at < pieces.size(); at += kWorkPiece)
          pipe.Write(std::span(pieces).subspan(at, kWorkPiece));
      }
      benchmark::DoNotOptimize(mine);
    });
    std::size_t received = 0;
    while (received < kBytesPerIteration) {
      const std::size_t n = pipe.Read(sink);
      sum += Work(std::span(sink).first(n), state.range(1) * static_cast<int64_t>(n) / static_cast<int64_t>(kWorkPiece));
      received += n;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytesPerIteration);
}

void BM_WorkAlone(benchmark::State& state) {
  const std::vector<uint8_t> source(kWorkPiece, 0x5A);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (std::size_t done = 0; done < kBytesPerIteration; done += kWorkPiece)
      sum += Work(source, state.range(0)) + Work(source, state.range(1));
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytesPerIteration);
}

// About 20 µs of inflate and 8 µs of decode per 4 KiB, as for the screen.
BENCHMARK(BM_PipeBetweenWorkingSides)
    ->Args({20000, 8000, 1})
    ->Args({20000, 8000, 4})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkAlone)->Args({20000, 8000})->Unit(benchmark::kMillisecond);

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
