// Payload bytes per second through WebSocketStream both ways, beside memcpy of
// the same bytes in pieces of the same size in the same run. The inner stream
// is in memory so that the framing (header, masking, frame parsing) is what is
// measured. Pieces of 16370 bytes are one full frame each, as the engine
// writes them; 64 KiB pieces span several frames.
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

// One frame's most payload: the piece size the ratio is reported at.
constexpr int64_t kFramePiece = WebSocketFraming::kMaxFramePayload;

void BM_MemcpyBaseline(benchmark::State& state) {
  const auto piece = static_cast<std::size_t>(state.range(0));
  std::vector<uint8_t> from(piece, 7), to(piece);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), piece);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemcpyBaseline)->Arg(kFramePiece)->Arg(kChunk);

void BM_WebSocketWrite(benchmark::State& state) {
  WebSocketStream ws("bench", 80, 1, false, false, false, std::make_shared<DiscardStream>());
  ws.SetHandshakeDone(true);
  std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 7);
  for (auto _ : state) {
    ws.Write(data);
    ws.Flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WebSocketWrite)->Arg(kFramePiece)->Arg(kChunk);

void BM_WebSocketRead(benchmark::State& state) {
  // Server frames of 16370 payload bytes (16-bit length form), as a gateway sends them.
  std::vector<uint8_t> frame{0x82, 126, 16370 >> 8, 16370 & 0xFF};
  frame.resize(4 + 16370, 9);
  std::vector<uint8_t> frames;
  for (int i = 0; i < 8; ++i) frames.insert(frames.end(), frame.begin(), frame.end());
  WebSocketStream ws("bench", 80, 1, false, false, false, std::make_shared<RepeatStream>(frames));
  ws.SetHandshakeDone(true);
  const auto piece = static_cast<std::size_t>(state.range(0));
  std::vector<uint8_t> into(piece);
  for (auto _ : state) {
    std::size_t got = 0;
    while (got < piece) got += ws.Read(std::span(into).subspan(got));
    benchmark::DoNotOptimize(into.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WebSocketRead)->Arg(kFramePiece)->Arg(kChunk);

}  // namespace
}  // namespace korvi
