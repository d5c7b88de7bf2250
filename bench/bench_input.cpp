// Key and pointer messages through the input controller into the compressing
// stream with a full flush per message, beside the library baseline (zlib
// deflating the same 11 bytes with a full flush) and a memcpy of them. The
// latency benchmark times a key call until its compressed bytes have reached
// the reader of the channel's outgoing pipe.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/streams/PipeRing.h"
#include "remotecontrol/input/InputController.h"
#include "remotecontrol/input/InputDeflateStream.h"
#include "remotecontrol/input/InputMessages.h"

namespace korvi {
namespace {

// Takes the compressed bytes and counts them.
class CountingStream final : public Stream {
 public:
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t> data, std::stop_token) override { bytes += data.size(); }
  void Close() override {}
  std::size_t bytes = 0;
};

void BM_KeyThroughControllerIntoDeflater(benchmark::State& state) {
  auto out = std::make_shared<CountingStream>();
  InputController controller;
  controller.AttachStream(std::make_shared<InputDeflateStream>(out));
  uint8_t key = 0;
  for (auto _ : state) {
    controller.KeyDown(key, 0, key);
    ++key;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["compressed_bytes_per_message"] =
      static_cast<double>(out->bytes) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void BM_PointerThroughControllerIntoDeflater(benchmark::State& state) {
  auto out = std::make_shared<CountingStream>();
  InputController controller;
  controller.AttachStream(std::make_shared<InputDeflateStream>(out));
  int32_t x = 0;
  for (auto _ : state) {
    controller.MovePointer(0, {x, x / 2});
    x = (x + 1) & 0x7FF;
  }
  state.SetItemsProcessed(state.iterations());
}

// The library baseline: zlib deflating the same message with a full flush.
void BM_ZlibFullFlushSameMessage(benchmark::State& state) {
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  std::array<uint8_t, 64> out;
  uint8_t key = 0;
  for (auto _ : state) {
    InputMessageBytes message = EncodeKeyMessage(key++, false, 0x1E);
    z.next_in = message.data();
    z.avail_in = static_cast<uInt>(message.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);
    benchmark::DoNotOptimize(out.data());
  }
  deflateEnd(&z);
  state.SetItemsProcessed(state.iterations());
}

void BM_MemcpySameMessage(benchmark::State& state) {
  const InputMessageBytes message = EncodeKeyMessage(0x41, false, 0x1E);
  std::array<uint8_t, 11> out;
  for (auto _ : state) {
    std::memcpy(out.data(), message.data(), message.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Passes writes on to the pipe and counts them.
class CountingForwarder final : public Stream {
 public:
  explicit CountingForwarder(std::shared_ptr<Stream> inner) : inner_(std::move(inner)) {}
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t> data, std::stop_token stop) override {
    inner_->Write(data, stop);
    written.fetch_add(data.size(), std::memory_order_release);
  }
  void Close() override {}
  std::atomic<uint64_t> written{0};

 private:
  std::shared_ptr<Stream> inner_;
};

// From the key call until the pump thread has read the message's compressed
// block out of the outgoing pipe.
void BM_KeyCallToBytesLeavingTheDeflater(benchmark::State& state) {
  auto pipe = std::make_shared<BlockingPipeStream>(kPipeRingBytes);
  auto counted = std::make_shared<CountingForwarder>(pipe);
  InputController controller;
  controller.AttachStream(std::make_shared<InputDeflateStream>(counted));
  std::atomic<uint64_t> received{0};
  std::jthread pump([&] {
    uint8_t block[240];
    while (std::size_t n = pipe->Read(block)) received.fetch_add(n, std::memory_order_release);
  });
  uint8_t key = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    controller.KeyDown(key, 0, key);
    ++key;
    // Everything the call compressed is in the pipe when it returns; wait
    // until the pump has read all of it.
    const uint64_t target = counted->written.load(std::memory_order_acquire);
    while (received.load(std::memory_order_acquire) < target) {
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  pipe->Close();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_KeyThroughControllerIntoDeflater);
BENCHMARK(BM_PointerThroughControllerIntoDeflater);
BENCHMARK(BM_ZlibFullFlushSameMessage);
BENCHMARK(BM_MemcpySameMessage);
BENCHMARK(BM_KeyCallToBytesLeavingTheDeflater)->UseManualTime();

}  // namespace
}  // namespace korvi
