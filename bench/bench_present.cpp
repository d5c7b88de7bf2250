// From a frame-buffer update to its pixels in the window surface: host pixels
// drawn into the frame buffer, handed to the layer, and redrawn by the
// presenter into the surface the window shows, for a full 1920 x 1080 update
// and a 64 x 64 one; beside memcpy of the same bytes into a screen-sized
// buffer (twice: into the bitmap and on into the window). And the whole way a
// full update takes to the window at the fitting zoom: into the surface, then
// painted scaled into a window-sized area as the toolkit's draw does, beside a
// memcpy of the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/desktop/presenting/ScreenPlacement.h"
#include "app/desktop/presenting/ScreenPresenter.h"
#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"

namespace korvi {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

std::vector<uint8_t> Pixels(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31);
  return pixels;
}

void BM_UpdateToWindowSurface(benchmark::State& state) {
  const auto width = int32_t(state.range(0)), height = int32_t(state.range(1));
  auto shared = std::make_shared<RCLayer>();
  RCLayer& layer = *shared;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  buffer.Resize(kWidth, kHeight, 4);
  ScreenPresenter presenter(shared, {});
  presenter.Present();
  const std::vector<uint8_t> pixels = Pixels(width, height);
  int32_t x = 0;
  for (auto _ : state) {
    buffer.DrawRawPixels(pixels, ScreenRect(x, 0, x + width, height), pixel_format::kApp32);
    buffer.Flush();
    benchmark::DoNotOptimize(presenter.Present());
    x = width < kWidth ? (x + width) % (kWidth - width) : 0;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_UpdateToWindowSurface)->Args({kWidth, kHeight})->Args({64, 64})->Unit(benchmark::kMicrosecond);

// The baseline: the same bytes copied row by row into the bitmap and on into
// the window's buffer.
void BM_MemcpyTwice(benchmark::State& state) {
  const auto width = int32_t(state.range(0)), height = int32_t(state.range(1));
  std::vector<uint8_t> bitmap(std::size_t(kWidth) * kHeight * 4), window(bitmap.size());
  const std::vector<uint8_t> pixels = Pixels(width, height);
  int32_t x = 0;
  for (auto _ : state) {
    for (int32_t y = 0; y < height; ++y) {
      const std::size_t at = (std::size_t(y) * kWidth + std::size_t(x)) * 4, row = std::size_t(width) * 4;
      std::memcpy(bitmap.data() + at, pixels.data() + std::size_t(y) * row, row);
      std::memcpy(window.data() + at, bitmap.data() + at, row);
    }
    benchmark::DoNotOptimize(window.data());
    x = width < kWidth ? (x + width) % (kWidth - width) : 0;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_MemcpyTwice)->Args({kWidth, kHeight})->Args({64, 64})->Unit(benchmark::kMicrosecond);

// A full update presented and painted at the fitting zoom into the window's
// area (1280 x 720: the 1920 x 1080 screen fits at 2/3).
constexpr int32_t kAreaWidth = 1280;
constexpr int32_t kAreaHeight = 720;

void BM_FullUpdateAtFitZoom(benchmark::State& state) {
  auto shared = std::make_shared<RCLayer>();
  RCLayer& layer = *shared;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  buffer.Resize(kWidth, kHeight, 4);
  ScreenPresenter presenter(shared, {});
  presenter.Present();
  cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kAreaWidth, kAreaHeight);
  const double fit = std::min(double(kAreaWidth) / kWidth, double(kAreaHeight) / kHeight);
  const ScreenPlacement placement = ScreenPlacement::In(kAreaWidth, kAreaHeight, kWidth, kHeight, fit);
  const std::vector<uint8_t> pixels = Pixels(kWidth, kHeight);
  for (auto _ : state) {
    buffer.DrawRawPixels(pixels, ScreenRect(0, 0, kWidth, kHeight), pixel_format::kApp32);
    buffer.Flush();
    benchmark::DoNotOptimize(presenter.Present());
    cairo_t* cr = cairo_create(window);
    presenter.Surface()->ReadSurface([cr, &placement](cairo_surface_t* pixels) { PaintPlaced(cr, pixels, placement); });
    cairo_destroy(cr);
    cairo_surface_flush(window);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(window));
  }
  cairo_surface_destroy(window);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_FullUpdateAtFitZoom)->Unit(benchmark::kMicrosecond);

// The baseline: one memcpy of the whole frame.
void BM_MemcpyFrame(benchmark::State& state) {
  const std::vector<uint8_t> pixels = Pixels(kWidth, kHeight);
  std::vector<uint8_t> copy(pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), pixels.data(), pixels.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvi
