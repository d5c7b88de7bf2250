// Arbitrary bytes as a small desktop (64 x 48, of 16, 24 or 32 bits), a monitor
// layout of up to three monitors and one Hextile update, read by the graphics
// reader straight into the frame buffer's bitmap: clipped updates, short and
// hostile tiles must end in an error or a drawn bitmap, never outside it.
//
// The update comes in one message or in chunks of a size the input chooses,
// so its tile rows are drawn as they become whole, cut anywhere.
//
// Bytes: [bits choice] [monitor count] 4 per monitor (x, y, width, height)
// [update left, top, width, height] [chunk size, 0 for one message] then the
// Hextile payload.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "remotecontrol/readers/GraphicsReader.h"
#include "testsupport/HostScreenStream.h"
#include "testsupport/MemoryReadStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  constexpr int32_t kWidth = 64, kHeight = 48;
  static RCLayer layer;
  static RemoteFrameBuffer buffer;
  static const bool wired = [] {
    buffer.SetLayer(&layer);
    buffer.SetListener(&layer);
    return true;
  }();
  (void)wired;
  std::span<const uint8_t> in(data, size);
  auto take = [&]() -> int32_t {
    if (in.empty()) return 0;
    const uint8_t b = in[0];
    in = in.subspan(1);
    return b;
  };
  const int32_t bitsChoices[] = {16, 24, 32};
  const int32_t bits = bitsChoices[take() % 3];
  HostScreenStream host;
  host.DesktopSize(kWidth, kHeight, bits);
  const int32_t monitorCount = take() % 4;
  if (monitorCount > 0) {
    std::vector<HostScreenStream::Monitor> monitors{{0, 0, kWidth, kHeight}};
    for (int32_t i = 0; i < monitorCount; ++i) {
      monitors.push_back({take() % kWidth, take() % kHeight, take() % (kWidth + 1), take() % (kHeight + 1)});
    }
    host.MonitorLayout(monitors);
  }
  const int32_t left = take() % kWidth, top = take() % kHeight;
  const int32_t width = take() % (kWidth + 1), height = take() % (kHeight + 1);
  const auto chunk = static_cast<std::size_t>(take());
  const ScreenRect rect(left, top, left + width, top + height);
  if (chunk == 0 || in.empty()) {
    host.Update(5, rect, in);
  } else {
    host.PayloadStart(static_cast<int32_t>(in.size()), 5, rect, in.first(std::min(chunk, in.size())));
    for (std::size_t at = chunk; at < in.size(); at += chunk) host.PayloadChunk(in.subspan(at, std::min(chunk, in.size() - at)));
  }
  MemoryReadStream stream(host.Bytes());
  try {
    GraphicsReader reader(stream, buffer);
    while (stream.Remaining() > 0) reader.ReadMessage();
  } catch (const std::exception&) {
    // Refused input ends the run, as it ends a session's.
  }
  buffer.Flush();
  return 0;
}
