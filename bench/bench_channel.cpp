// Channel payload throughput end to end: a participant's pipe, the channel
// pump, the packet sender, the in-memory transport, the packet receiver and
// the channel handler, beside a plain memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/streams/BlockingPipeStream.h"
#include "protocol/streams/PipeRing.h"
#include "protocol/engine/ChannelPump.h"
#include "protocol/engine/ChannelRouter.h"
#include "protocol/packets/PacketReceiver.h"
#include "protocol/packets/PacketSender.h"
#include "testsupport/MemoryDuplex.h"
#include "testsupport/RecordingPacketListener.h"

namespace korvi {
namespace {

// Bytes per iteration: large enough that starting the threads does not show.
constexpr std::size_t kBytesPerIteration = 4 << 20;
// The participants' outgoing pipes hold this much.
constexpr int32_t kPipeCapacity = kPipeRingBytes;
// The size of the pieces the participant writes into its pipe.
constexpr std::size_t kWritePiece = 1024;

// Counts what reaches it and wakes the benchmark once everything arrived.
class CountingHandler : public IChannelHandler {
 public:
  explicit CountingHandler(uint8_t channel) : channel_(channel) {}
  uint8_t Channel() const override { return channel_; }
  void AttachSender(std::shared_ptr<IChannelSender>) override {}
  void Receive(std::span<const uint8_t> data) override {
    checksum_ += data.front();
    received_.fetch_add(data.size(), std::memory_order_relaxed);
  }
  void OnChannelOpened(const ChannelOpenMessage&) override {}
  void OnChannelValue(const ChannelRecord1&) override {}
  void OnChannelStopped() override {}
  void OnChannelSignal() override {}
  std::size_t Received() const { return received_.load(std::memory_order_relaxed); }

 private:
  uint8_t channel_;
  std::atomic<std::size_t> received_{0};
  uint64_t checksum_ = 0;
};

// Hands chunk data to the channel router, as the connection core does.
class RoutingListener : public RecordingPacketListener {
 public:
  explicit RoutingListener(ChannelRouter& router) : router_(router) {}
  void OnChunkData(std::span<const uint8_t> payload) override { router_.Deliver(payload); }

 private:
  ChannelRouter& router_;
};

void BM_ChannelPayloadEndToEnd(benchmark::State& state) {
  const std::vector<uint8_t> piece(kWritePiece, 0x5A);
  for (auto _ : state) {
    MemoryDuplex wire = MakeMemoryDuplex();
    auto sender = std::make_shared<PacketSender>(wire.local, false, false);
    auto handler = std::make_shared<CountingHandler>(2);
    ChannelRouter router;
    router.RegisterHandler(handler);
    router.GetChannelHandler(2);
    RoutingListener listener(router);
    PacketReceiver receiver(listener);

    auto pipe = std::make_shared<BlockingPipeStream>(kPipeCapacity);
    ChannelPump::Setup setup;
    setup.source = pipe;
    setup.sender = sender;
    setup.isReady = [] { return true; };
    ChannelPump pump(std::move(setup));

    std::jthread participant([&] {
      for (std::size_t sent = 0; sent < kBytesPerIteration; sent += piece.size()) pipe->Write(piece);
      pipe->MarkClosed();
    });
    std::vector<uint8_t> block(16384);
    while (handler->Received() < kBytesPerIteration) {
      const std::size_t n = wire.remote->Read(block);
      if (n == 0) break;
      receiver.Process(std::span<uint8_t>(block.data(), n));
    }
    if (handler->Received() != kBytesPerIteration) state.SkipWithError("bytes lost on the way");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytesPerIteration);
}

void BM_MemcpySameBytes(benchmark::State& state) {
  const std::vector<uint8_t> source(kWritePiece, 0x5A);
  std::vector<uint8_t> pipe(kPipeCapacity);
  std::vector<uint8_t> chunk(ChannelPump::kChunkPayloadBytes + 1);
  std::vector<uint8_t> sink(ChannelPump::kChunkPayloadBytes);
  for (auto _ : state) {
    // The bytes are copied into the pipe, out into a chunk, and once more
    // towards the handler, as on the way through the connection.
    for (std::size_t moved = 0; moved < kBytesPerIteration; moved += kWritePiece) {
      std::memcpy(pipe.data(), source.data(), kWritePiece);
      for (std::size_t at = 0; at < kWritePiece; at += sink.size()) {
        const std::size_t n = std::min(sink.size(), kWritePiece - at);
        std::memcpy(chunk.data() + 1, pipe.data() + at, n);
        std::memcpy(sink.data(), chunk.data() + 1, n);
        benchmark::ClobberMemory();
      }
    }
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytesPerIteration);
}

BENCHMARK(BM_ChannelPayloadEndToEnd)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvi
