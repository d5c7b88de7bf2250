// Raw-pixel updates into the frame buffer's bitmap (megapixels per second,
// beside a row-by-row copy of the same bytes with the same conversion into
// the bitmap's pixel words), and snapshots of a 1920 x 1080 screen with
// its cursor (beside a memcpy of the screen's bytes).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"

namespace korvi {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

std::vector<uint8_t> Pixels(int32_t side) {
  std::vector<uint8_t> pixels(std::size_t(side) * side * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31);
  return pixels;
}

void BM_RawPixelUpdate(benchmark::State& state) {
  const auto side = int32_t(state.range(0));
  RCLayer layer;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  buffer.Resize(kWidth, kHeight, 4);
  const std::vector<uint8_t> pixels = Pixels(side);
  int32_t x = 0;
  for (auto _ : state) {
    buffer.DrawRawPixels(pixels, ScreenRect(x, 0, x + side, side), pixel_format::kApp32);
    buffer.Flush();
    x = (x + side) % (kWidth - side);
  }
  state.counters["MPix/s"] = benchmark::Counter(double(side) * side * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_RawPixelUpdate)->Arg(64)->Arg(256);

// One row of the app's 0, R, G, B pixels as the bitmap's opaque native words:
// the conversion every raw update needs, whoever draws it.
void ConvertRow(const uint8_t* in, uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, in + i * 4, 4);
    word = 0xFF000000u | (__builtin_bswap32(word) & 0x00FFFFFFu);
    std::memcpy(out + i * 4, &word, 4);
  }
}

// The baseline: the same bytes converted row by row into a bitmap-sized
// buffer, as the draw must convert them.
void BM_ConvertedCopyUpdate(benchmark::State& state) {
  const auto side = int32_t(state.range(0));
  std::vector<uint8_t> screen(std::size_t(kWidth) * kHeight * 4);
  const std::vector<uint8_t> pixels = Pixels(side);
  int32_t x = 0;
  for (auto _ : state) {
    for (int32_t y = 0; y < side; ++y) {
      ConvertRow(pixels.data() + std::size_t(y) * side * 4, screen.data() + (std::size_t(y) * kWidth + x) * 4,
                 std::size_t(side));
    }
    benchmark::DoNotOptimize(screen.data());
    x = (x + side) % (kWidth - side);
  }
  state.counters["MPix/s"] = benchmark::Counter(double(side) * side * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_ConvertedCopyUpdate)->Arg(64)->Arg(256);

void BM_Snapshot1080p(benchmark::State& state) {
  RCLayer layer;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  buffer.Resize(kWidth, kHeight, 4);
  buffer.SetCursorShape(1, CursorShape{}, false, 6);
  buffer.SelectCursor(1);
  buffer.SetPointer(500, 400, true);
  for (auto _ : state) {
    graphics::Image image = layer.Snapshot();
    benchmark::DoNotOptimize(image);
  }
  state.counters["snapshots/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Snapshot1080p)->Unit(benchmark::kMillisecond);

void BM_MemcpyScreen1080p(benchmark::State& state) {
  std::vector<uint8_t> screen(std::size_t(kWidth) * kHeight * 4, 7);
  std::vector<uint8_t> copy(screen.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), screen.data(), screen.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["snapshots/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyScreen1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvi
