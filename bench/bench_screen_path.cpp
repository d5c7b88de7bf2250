// Frames per processor second of a realistic 1920 x 1080 32-bit Hextile
// desktop through the real screen path: 240-byte channel-2 data chunks into
// the channel data path (inflated when the channel carries zlib), the
// 4096-byte host stream, the host receiver on its own thread, the graphics
// reader, the Hextile decoder and the app's frame buffer (with its layer).
// Every figure is processor time, the path's of the whole process (all its
// threads), the baselines' of their one thread, so a decoder that hides on a
// spare core reads no better than it costs. Baselines in the same run: the
// floor (bare zlib inflate of the same compressed chunks and a Hextile decode
// of the same tiles on one thread), each of its halves alone, and a memcpy of
// one 1920 x 1080 x 4 frame.
//
// The frame is the desktop mix (DesktopMixFrame: 65% solid tiles, 20% with
// foreground subrectangles, 10% coloured subrectangles, 5% raw tiles of
// noise, from a fixed seed), which deflates only about 1.23 : 1, sent in the
// host's 8192-byte payload pieces. The program as users run it is measured
// by e2e_screen.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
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
#include "testsupport/DesktopMixFrame.h"

namespace korvi {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kFrames = 10;
constexpr std::size_t kChunkBytes = 240;

// The host's stream: the switch to graphics and the desktop, then the frames.
struct HostBytes {
  std::vector<uint8_t> head;
  std::vector<uint8_t> frame;  // one frame
};

const HostBytes& Plain() {
  static const HostBytes bytes = [] {
    const DesktopMix mix{kWidth, kHeight};
    return HostBytes{DesktopMixFrame::Preamble(mix).Bytes(),
                     DesktopMixFrame::Update(mix, DesktopMixFrame::Tiles(mix)).Bytes()};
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
  const std::vector<uint8_t> tiles = DesktopMixFrame::Tiles(DesktopMix{kWidth, kHeight});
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

// The floor: the same compressed chunks inflated and the same frame's tiles
// decoded, one after the other on one thread, kFrames times.
void BM_FloorInflateAndDecode(benchmark::State& state) {
  const CompressedBytes& compressed = Compressed();
  const std::vector<uint8_t> tiles = DesktopMixFrame::Tiles(DesktopMix{kWidth, kHeight});
  HextileDecoder decoder(pixel_format::kWriterOpaque32, pixel_format::kWriterOpaque32,
                         pixel_format::kWriterOpaque32);
  std::vector<uint8_t> output = decoder.AllocBuffer(kWidth, kHeight, 4);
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
  for (auto _ : state) {
    inflateChunks(compressed.frames);
    for (int i = 0; i < kFrames; ++i) {
      ByteReader in(tiles);
      decoder.DecodeRect(4, in, output, ScreenRect(0, 0, kWidth, kHeight), false);
      benchmark::ClobberMemory();
    }
  }
  inflateEnd(&z);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

// The path's rate is per second of the whole process's processor time, the
// baselines' per second of their thread's: the same kind of time on both sides.
BENCHMARK(BM_ScreenPathZlib)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorInflateAndDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInflateSameChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HextileDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenPathPlain)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvi
