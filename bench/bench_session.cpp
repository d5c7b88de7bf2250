// Frames per second of the test host's graphics stream (zlib, Hextile,
// 1920 x 1080) through the session's channel-2 path: 240-byte data chunks
// into the inflater, the 4096-byte host stream, the host receiver and the
// graphics reader into a screen that keeps nothing; beside bare zlib inflate
// of the same compressed bytes in the same run.
//
// Both measure a running session: the session (or the inflater) starts, takes
// the switch to graphics and one round of frames before timing begins, and
// every iteration feeds the same compressed frames again. Each frame follows
// a full flush, so the frames inflate the same wherever the stream stands.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "remotecontrol/compression/ProgressStream.h"
#include "remotecontrol/input/InputController.h"
#include "remotecontrol/playback/PlaybackClock.h"
#include "remotecontrol/receiver/HostReceiver.h"
#include "remotecontrol/screen/PixelFormatCode.h"
#include "remotecontrol/session/ChannelDataPath.h"
#include "remotecontrol/session/SessionTexts.h"
#include "testsupport/DemoHostScreen.h"

namespace korvi {
namespace {

constexpr DemoScreenLayout kLayout{1920, 1080};
constexpr int kFrames = 20;
// A channel's data chunk.
constexpr std::size_t kChunkBytes = 240;

// Counts flushes (one per frame) and keeps nothing.
class NullScreen final : public IRemoteScreen {
 public:
  PixelFormatCode GetPixelFormat(int32_t bytesPerPixel) override {
    return bytesPerPixel == 2 ? pixel_format::kApp16 : pixel_format::kApp32;
  }
  void Resize(int32_t, int32_t, int32_t) override {}
  void SetMonitorLayout(const ScreenRect&, const std::vector<ScreenRect>&) override {}
  void SetCursorShape(int32_t, CursorShape, bool, int32_t) override {}
  void SelectCursor(int32_t) override {}
  void SetPointer(int32_t, int32_t, bool) override {}
  void CopyRect(const ScreenPoint&, const ScreenRect&) override {}
  void DrawHostPixels(std::span<const uint8_t>, const ScreenRect&) override {}
  void DrawRawPixels(std::span<const uint8_t> pixels, const ScreenRect&, PixelFormatCode) override {
    benchmark::DoNotOptimize(pixels.data());
  }
  void SetHostRegion(const ScreenRect&) override {}
  void Flush() override {
    std::lock_guard lock(mutex);
    ++flushes;
    changed.notify_all();
  }
  void Activate() override {}
  void Deactivate() override {}
  void NotifySeek(double) override {}
  void SetupTextMode(int32_t, int32_t) override {}
  void DrawTextCells(std::span<const TextCell>) override {}

  std::mutex mutex;
  std::condition_variable changed;
  int flushes = 0;
};

// The host's stream, deflated as one zlib stream: the switch to graphics and
// the desktop, then kFrames whole frames, each after a full flush.
struct CompressedStream {
  std::vector<uint8_t> bytes;
  // Where the frames begin.
  std::size_t headBytes = 0;

  std::span<const uint8_t> Head() const { return std::span(bytes).first(headBytes); }
  std::span<const uint8_t> Frames() const { return std::span(bytes).subspan(headBytes); }
};

CompressedStream Compress() {
  HostScreenStream head;
  head.TextHeader(3, 80, 25).Status(3).DesktopSize(kLayout.width, kLayout.height, 32);
  const HostScreenStream frame = DemoHostScreen::DesktopFrame(kLayout);
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  CompressedStream out;
  std::vector<uint8_t> buffer(1 << 16);
  auto put = [&](const std::vector<uint8_t>& bytes) {
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, Z_FULL_FLUSH);
      out.bytes.insert(out.bytes.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  put(head.Bytes());
  out.headBytes = out.bytes.size();
  for (int i = 0; i < kFrames; ++i) put(frame.Bytes());
  deflateEnd(&z);
  return out;
}

const CompressedStream& HostStream() {
  static const CompressedStream stream = Compress();
  return stream;
}

void DeliverInChunks(ChannelDataPath& path, std::span<const uint8_t> bytes, Stream& host) {
  for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    path.Deliver(bytes.subspan(at, std::min(kChunkBytes, bytes.size() - at)), host);
  }
}

void BM_SessionGraphicsFrames(benchmark::State& state) {
  const CompressedStream& compressed = HostStream();
  auto input = std::make_shared<InputController>();
  auto clock = std::make_shared<PlaybackClock>();
  HostReceiver receiver(input, clock);
  auto screen = std::make_shared<NullScreen>();
  auto host = std::make_shared<ProgressStream>(session_codes::kPipeCapacity);
  ChannelDataPath path(std::make_unique<ZlibDecompressor>(session_codes::kOpenParameter));
  receiver.Start(host, screen);
  int expected = 0;
  auto deliverFrames = [&] {
    DeliverInChunks(path, compressed.Frames(), *host);
    expected += kFrames;
    std::unique_lock lock(screen->mutex);
    screen->changed.wait(lock, [&] { return screen->flushes >= expected; });
  };
  DeliverInChunks(path, compressed.Head(), *host);
  deliverFrames();
  for (auto _ : state) deliverFrames();
  host->Close();
  receiver.Stop();
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * compressed.Frames().size()));
}

void Inflate(z_stream& z, std::span<const uint8_t> bytes, std::vector<uint8_t>& out) {
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  int result = Z_OK;
  while (result == Z_OK && z.avail_in > 0) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_BareInflateSameBytes(benchmark::State& state) {
  const CompressedStream& compressed = HostStream();
  std::vector<uint8_t> out(1 << 16);
  z_stream z{};
  inflateInit(&z);
  Inflate(z, compressed.Head(), out);
  Inflate(z, compressed.Frames(), out);
  for (auto _ : state) Inflate(z, compressed.Frames(), out);
  inflateEnd(&z);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * compressed.Frames().size()));
}

BENCHMARK(BM_SessionGraphicsFrames)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInflateSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvi
