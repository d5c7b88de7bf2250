// Hextile decoding of a 1920 x 1080 32-bit update, beside memcpy of the same
// output bytes in the same run. Three tile mixes: all solid, all raw, and a
// desktop-like mix (mostly solid, some with subrectangles, some raw). Each is
// decoded into the app's format (0, R, G, B: a byte swap per pixel) and the
// raw tiles also into the host's own layout (whole-row copies). Pixels per
// second are reported as items.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "remotecontrol/pixels/HextileDecoder.h"
#include "testsupport/HostScreenStream.h"

namespace korvi {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr std::size_t kOutputBytes = std::size_t{kWidth} * kHeight * 4;

enum class Mix { Solid, Raw, Desktop };

std::vector<uint8_t> Tiles(Mix mix) {
  HextileWriter tiles(4);
  std::vector<uint32_t> raw(256);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const HextileWriter::Subrect subrects[] = {{1, 1, 6, 1}, {1, 3, 9, 1}, {1, 5, 4, 1}, {1, 7, 12, 1},
                                             {1, 9, 7, 1}, {1, 11, 10, 1}, {0, 14, 16, 2}};
  int index = 0;
  for (int32_t y = 0; y < kHeight; y += 16) {
    const int32_t h = std::min(16, kHeight - y);
    for (int32_t x = 0; x < kWidth; x += 16, ++index) {
      const int32_t w = std::min(16, kWidth - x);
      const auto rawTile = std::span<const uint32_t>(raw).first(static_cast<std::size_t>(w * h));
      const int kind = mix == Mix::Solid ? 0 : mix == Mix::Raw ? 2 : (index % 20 < 12 ? 0 : index % 20 < 17 ? 1 : 2);
      if (kind == 0) {
        tiles.Solid(0xF0F0F0 + static_cast<uint32_t>(index % 3));
      } else if (kind == 1 && w == 16 && h == 16) {
        tiles.Subrects(0xFFFFFF, 0x202020, subrects);
      } else {
        tiles.Raw(rawTile);
      }
    }
  }
  return tiles.Bytes();
}

void Decode(benchmark::State& state, Mix mix, PixelFormatCode format) {
  const std::vector<uint8_t> payload = Tiles(mix);
  HextileDecoder decoder(format, format, format);
  std::vector<uint8_t> output = decoder.AllocBuffer(kWidth, kHeight, 4);
  for (auto _ : state) {
    ByteReader in(payload);
    decoder.DecodeRect(4, in, output, ScreenRect(0, 0, kWidth, kHeight), false);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kOutputBytes));
}

void BM_Memcpy_OutputBytes(benchmark::State& state) {
  std::vector<uint8_t> from(kOutputBytes, 0x5A), to(kOutputBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kOutputBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kOutputBytes));
}
BENCHMARK(BM_Memcpy_OutputBytes)->Unit(benchmark::kMicrosecond);

void BM_Hextile_Solid_AppFormat(benchmark::State& s) { Decode(s, Mix::Solid, pixel_format::kApp32); }
void BM_Hextile_Raw_AppFormat(benchmark::State& s) { Decode(s, Mix::Raw, pixel_format::kApp32); }
void BM_Hextile_Raw_HostLayout(benchmark::State& s) { Decode(s, Mix::Raw, pixel_format::kWriter32); }
void BM_Hextile_DesktopMix_AppFormat(benchmark::State& s) { Decode(s, Mix::Desktop, pixel_format::kApp32); }
BENCHMARK(BM_Hextile_Solid_AppFormat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hextile_Raw_AppFormat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hextile_Raw_HostLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hextile_DesktopMix_AppFormat)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvi
