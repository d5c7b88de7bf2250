// Payload bytes per second through WebSocketStream both ways, beside memcpy of
// the same bytes in the same run. The inner stream is in memory so that the
// framing (header, masking, frame parsing) is what is measured.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "transports/websocket/WebSocketStream.h"

namespace korvi {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Takes every write and forgets it.
class DiscardStream : public Stream {
 public:
  std::size_t Read(std::span<uint8_t>, std::stop_token) override { return 0; }
  void Write(std::span<const uint8_t> data, std::stop_token) override { benchmark::DoNotOptimize(data.data()); }
  void Close() override {}
};

// Serves the same server frames over and over.
class RepeatStream : public Stream {
 public:
  explicit RepeatStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::span<uint8_t> buffer, std::stop_token) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ = (at_ + n) % bytes_.size();
    return n;
  }
  void Write(std::span<const uint8_t>, std::stop_token) override {}
  void Close() override {}

 private:
  std::vector<uint8_t> bytes_;
  std::size_t at_ = 0;
};

void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> from(kChunk, 7), to(kChunk);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kChunk);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_MemcpyBaseline);

void BM_WebSocketWrite(benchmark::State& state) {
  WebSocketStream ws("bench", 80, 1, false, false, false, std::make_shared<DiscardStream>());
  ws.SetHandshakeDone(true);
  std::vector<uint8_t> data(kChunk, 7);
  for (auto _ : state) {
    ws.Write(data);
    ws.Flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_WebSocketWrite);

void BM_WebSocketRead(benchmark::State& state) {
  // Server frames of 16370 payload bytes (16-bit length form), as a gateway sends them.
  std::vector<uint8_t> frame{0x82, 126, 16370 >> 8, 16370 & 0xFF};
  frame.resize(4 + 16370, 9);
  std::vector<uint8_t> frames;
  for (int i = 0; i < 8; ++i) frames.insert(frames.end(), frame.begin(), frame.end());
  WebSocketStream ws("bench", 80, 1, false, false, false, std::make_shared<RepeatStream>(frames));
  ws.SetHandshakeDone(true);
  std::vector<uint8_t> into(kChunk);
  for (auto _ : state) {
    std::size_t got = 0;
    while (got < kChunk) got += ws.Read(std::span(into).subspan(got));
    benchmark::DoNotOptimize(into.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_WebSocketRead);

}  // namespace
}  // namespace korvi
