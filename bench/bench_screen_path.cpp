// Frames per second of a realistic 1920 x 1080 32-bit Hextile desktop through
// the real screen path: 240-byte channel-2 data chunks into the channel data
// path (inflated when the channel carries zlib), the 4096-byte host stream,
// the host receiver on its own thread, the graphics reader, the Hextile
// decoder and the app's frame buffer (with its layer). Baselines in the same
// run: bare zlib inflate of the same compressed chunks, and a memcpy of one
// 1920 x 1080 x 4 frame; beside them the frame's tiles decoded alone, the
// most the plain path could reach.
//
// The frame is a desktop mix made from a fixed seed: about 65% solid tiles,
// 20% tiles with 1-12 foreground subrectangles, 10% with coloured
// subrectangles and 5% raw tiles, sent in the host's 8192-byte payload pieces.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "app/frontend/screen/RCLayer.h"
#include "remotecontrol/pixels/HextileDecoder.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "remotecontrol/compression/ProgressStream.h"
#include "remotecontrol/input/InputController.h"
#include "remotecontrol/playback/PlaybackClock.h"
#include "remotecontrol/receiver/HostReceiver.h"
#include "remotecontrol/session/ChannelDataPath.h"
#include "remotecontrol/session/SessionTexts.h"
#include "testsupport/HostScreenStream.h"

namespace korvi {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kFrames = 10;
constexpr std::size_t kChunkBytes = 240;
constexpr std::size_t kPieceBytes = 8192;
constexpr uint32_t kSeed = 20261217;

// Hextile tiles of one desktop-mix frame.
std::vector<uint8_t> DesktopMixTiles() {
  std::mt19937 random(kSeed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  // Desktops use few colours: a window palette, and near-greys for raw content.
  const uint32_t palette[] = {0xF0F0F0, 0xFFFFFF, 0x202020, 0x3366CC, 0xDDDDDD, 0x008000, 0xC0C0C0, 0x1E1E1E};
  auto colour = [&] { return palette[below(8)]; };
  HextileWriter tiles(4);
  for (int32_t y = 0; y < kHeight; y += 16) {
    const int32_t h = std::min(16, kHeight - y);
    for (int32_t x = 0; x < kWidth; x += 16) {
      const int32_t w = std::min(16, kWidth - x);
      const uint32_t kind = below(100);
      auto subrects = [&](bool coloured) {
        std::vector<HextileWriter::Subrect> list(1 + below(12));
        for (auto& s : list) {
          s.x = static_cast<int32_t>(below(static_cast<uint32_t>(w)));
          s.y = static_cast<int32_t>(below(static_cast<uint32_t>(h)));
          s.width = 1 + static_cast<int32_t>(below(static_cast<uint32_t>(w - s.x)));
          s.height = 1 + static_cast<int32_t>(below(static_cast<uint32_t>(h - s.y)));
          s.pixel = coloured ? colour() : 0;
        }
        return list;
      };
      if (kind < 65) {
        tiles.Solid(colour());
      } else if (kind < 85) {
        tiles.Subrects(colour(), colour(), subrects(false));
      } else if (kind < 95) {
        tiles.ColouredSubrects(colour(), subrects(true));
      } else {
        // Photo-like content: a gradient with noise.
        std::vector<uint32_t> pixels(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < pixels.size(); ++i) {
          const uint32_t level = (static_cast<uint32_t>(i) * 3 + below(24)) & 0xFF;
          pixels[i] = level << 16 | ((level + 40) & 0xFF) << 8 | ((255 - level) & 0xFF);
        }
        tiles.Raw(pixels);
      }
    }
  }
  return tiles.Bytes();
}

// The host's stream: the switch to graphics and the desktop, then the frames.
struct HostBytes {
  std::vector<uint8_t> head;
  std::vector<uint8_t> frame;  // one frame
};

const HostBytes& Plain() {
  static const HostBytes bytes = [] {
    HostScreenStream head;
    head.TextHeader(3, 80, 25).Status(3).DesktopSize(kWidth, kHeight, 32);
    const std::vector<uint8_t> tiles = DesktopMixTiles();
    HostScreenStream frame;
    const std::span<const uint8_t> payload(tiles);
    const std::size_t first = std::min(payload.size(), kPieceBytes);
    frame.PayloadStart(static_cast<int32_t>(payload.size()), 5, ScreenRect(0, 0, kWidth, kHeight),
                       payload.first(first));
    for (std::size_t at = first; at < payload.size(); at += kPieceBytes) {
      frame.PayloadChunk(payload.subspan(at, std::min(kPieceBytes, payload.size() - at)));
    }
    frame.GraphicsFlush();
    return HostBytes{head.Bytes(), frame.Bytes()};
  }();
  return bytes;
}

// The same stream deflated as one zlib stream, each frame after a full flush,
// so every frame inflates the same wherever the stream stands.
struct CompressedBytes {
  std::vector<uint8_t> head;
  std::vector<uint8_t> frames;  // kFrames frames
};

const CompressedBytes& Compressed() {
  static const CompressedBytes bytes = [] {
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::vector<uint8_t> buffer(1 << 16);
    auto put = [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
      z.next_in = const_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(in.size());
      do {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, Z_FULL_FLUSH);
        out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
      } while (z.avail_out == 0);
    };
    CompressedBytes out;
    put(Plain().head, out.head);
    for (int i = 0; i < kFrames; ++i) put(Plain().frame, out.frames);
    deflateEnd(&z);
    return out;
  }();
  return bytes;
}

// Counts the frame buffer's hand-overs: one per frame's update.
class CountingListener final : public IFrameBufferListener {
 public:
  void SetBitmapContext(std::shared_ptr<graphics::BitmapContext>) override {}
  void UpdateCursor(bool, const graphics::ImageMask&, const graphics::Image&, int32_t, int32_t,
                    ScreenPosition) override {}
  void InvalidateRects(std::span<const graphics::Rect>) override {
    std::lock_guard lock(mutex);
    ++updates;
    changed.notify_all();
  }
  void ClearCursor() override {}
  ScreenPosition GetPointerPosition() override { return {}; }

  bool WaitFor(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return updates >= count; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  int updates = 0;
};

void DeliverInChunks(ChannelDataPath& path, std::span<const uint8_t> bytes, Stream& host) {
  for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    path.Deliver(bytes.subspan(at, std::min(kChunkBytes, bytes.size() - at)), host);
  }
}

// The whole path; `inflating` chooses the zlib channel or the plain one.
void RunScreenPath(benchmark::State& state, bool inflating) {
  RCLayer layer;
  auto listener = std::make_shared<CountingListener>();
  auto screen = std::make_shared<RemoteFrameBuffer>();
  screen->SetLayer(&layer);
  screen->SetListener(listener.get());
  auto input = std::make_shared<InputController>();
  auto clock = std::make_shared<PlaybackClock>();
  HostReceiver receiver(input, clock);
  auto host = std::make_shared<ProgressStream>(session_codes::kPipeCapacity);
  ChannelDataPath path(inflating ? std::make_unique<ZlibDecompressor>(session_codes::kOpenParameter) : nullptr);
  receiver.Start(host, screen);

  std::vector<uint8_t> plainFrames;
  if (!inflating) {
    for (int i = 0; i < kFrames; ++i) plainFrames.insert(plainFrames.end(), Plain().frame.begin(), Plain().frame.end());
  }
  const std::span<const uint8_t> head = inflating ? std::span(Compressed().head) : std::span(Plain().head);
  const std::span<const uint8_t> frames = inflating ? std::span(Compressed().frames) : std::span(plainFrames);
  int expected = 0;
  auto deliverFrames = [&] {
    DeliverInChunks(path, frames, *host);
    expected += kFrames;
    return listener->WaitFor(expected);
  };
  DeliverInChunks(path, head, *host);
  if (!deliverFrames()) state.SkipWithError("the frames were not drawn");
  for (auto _ : state) {
    if (!deliverFrames()) {
      state.SkipWithError("the frames were not drawn");
      break;
    }
  }
  host->Close();
  receiver.Stop();
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  state.counters["channel_bytes_per_frame"] = static_cast<double>(frames.size()) / kFrames;
}

void BM_ScreenPathZlib(benchmark::State& state) { RunScreenPath(state, true); }
void BM_ScreenPathPlain(benchmark::State& state) { RunScreenPath(state, false); }

// Baseline: the same compressed chunks inflated by zlib alone, in the same
// 4096-byte output steps, with nothing done with the output.
void BM_BareInflateSameChunks(benchmark::State& state) {
  const CompressedBytes& compressed = Compressed();
  std::vector<uint8_t> out(4096);
  z_stream z{};
  inflateInit(&z);
  auto inflateChunks = [&](std::span<const uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
      z.next_in = const_cast<Bytef*>(bytes.data() + at);
      z.avail_in = static_cast<uInt>(std::min(kChunkBytes, bytes.size() - at));
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate(&z, Z_NO_FLUSH);
        benchmark::DoNotOptimize(out.data());
      } while (z.avail_out == 0 || z.avail_in > 0);
    }
  };
  inflateChunks(compressed.head);
  for (auto _ : state) inflateChunks(compressed.frames);
  inflateEnd(&z);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// Baseline: one frame's pixels copied, kFrames times.
void BM_MemcpyFrame(benchmark::State& state) {
  const std::size_t bytes = std::size_t{kWidth} * kHeight * 4;
  std::vector<uint8_t> from(bytes, 7), to(bytes, 0);
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      std::memcpy(to.data(), from.data(), bytes);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(to.data());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// For reading the plain path's figure: the same frame's tiles decoded alone
// into a frame-sized buffer, in the bitmap's own layout, kFrames times.
void BM_HextileDecodeAlone(benchmark::State& state) {
  const std::vector<uint8_t> tiles = DesktopMixTiles();
  HextileDecoder decoder(pixel_format::kWriterOpaque32, pixel_format::kWriterOpaque32,
                         pixel_format::kWriterOpaque32);
  std::vector<uint8_t> output = decoder.AllocBuffer(kWidth, kHeight, 4);
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      ByteReader in(tiles);
      decoder.DecodeRect(4, in, output, ScreenRect(0, 0, kWidth, kHeight), false);
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ScreenPathZlib)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInflateSameChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenPathPlain)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HextileDecodeAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvi
