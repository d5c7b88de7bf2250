// The largest desktop the limits allow, with one full-screen update, drawn by
// the real reader into the real frame buffer in a child process of its own:
// its peak resident memory must stay near the desktop's own pixels, so no
// copy of the screen is made on the way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "app/frontend/screen/RCLayer.h"
#include "app/frontend/screen/RemoteFrameBuffer.h"
#include "remotecontrol/readers/GraphicsReader.h"
#include "remotecontrol/screen/ScreenLimits.h"
#include "testsupport/HostScreenStream.h"
#include "testsupport/MemoryReadStream.h"

namespace korvi {
namespace {

// The largest square desktop the budget allows.
constexpr int32_t LargestSquareSide() {
  int32_t side = 1;
  while (int64_t{side + 1} * (side + 1) * screen_limits::kScreenBytesPerPixel <= screen_limits::kMaxDesktopBytes &&
         side + 1 <= screen_limits::kMaxDesktopSide) {
    ++side;
  }
  return side;
}
constexpr int32_t kSide = LargestSquareSide();
constexpr int64_t kDesktopBytes = int64_t{kSide} * kSide * 4;
// The bound: the desktop's bytes and a quarter more, plus 64 MiB for the
// program, the update's payload and the band of rows being converted.
constexpr int64_t kBoundBytes = kDesktopBytes + kDesktopBytes / 4 + (int64_t{64} << 20);

// In the child: the desktop, one solid Hextile update over all of it (about
// 1 MiB of tiles: one coloured tile, then tiles that keep its colour), and a
// look at two corners. Answers the peak resident bytes, or -1 when the
// picture is wrong.
int64_t DrawLargestDesktop() {
  HostScreenStream host;
  host.DesktopSize(kSide, kSide, 32);
  HextileWriter tiles(4);
  tiles.Solid(0x336699);
  const int64_t tileCount = int64_t{kSide / 16} * (kSide / 16);
  for (int64_t i = 1; i < tileCount; ++i) tiles.Mask(0);
  host.Update(5, ScreenRect(0, 0, kSide, kSide), tiles.Bytes());
  host.GraphicsFlush();

  RCLayer layer;
  RemoteFrameBuffer buffer;
  buffer.SetLayer(&layer);
  buffer.SetListener(&layer);
  {
    MemoryReadStream stream(host.Bytes());
    GraphicsReader reader(stream, buffer);
    while (stream.Remaining() > 0) reader.ReadMessage();
  }
  const auto bitmap = buffer.Context();
  const graphics::Rgba expected{0x33, 0x66, 0x99, 255};
  if (bitmap->PixelAt(0, 0) != expected || bitmap->PixelAt(kSide - 1, kSide - 1) != expected) return -1;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return int64_t{usage.ru_maxrss} * 1024;
}

TEST(FrameBufferMemory, LargestDesktopWithAFullUpdateStaysNearItsOwnBytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    const int64_t peak = DrawLargestDesktop();
    const ssize_t written = write(fds[1], &peak, sizeof peak);
    _exit(written == sizeof peak ? 0 : 1);
  }
  close(fds[1]);
  int64_t peak = 0;
  const ssize_t got = read(fds[0], &peak, sizeof peak);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not finish: " << status;
  ASSERT_EQ(got, ssize_t(sizeof peak));
  ASSERT_NE(peak, -1) << "the update was not drawn";
  std::printf("peak resident memory %lld MiB for a desktop of %lld MiB (bound %lld MiB)\n",
              static_cast<long long>(peak >> 20), static_cast<long long>(kDesktopBytes >> 20),
              static_cast<long long>(kBoundBytes >> 20));
  EXPECT_LE(peak, kBoundBytes);
  EXPECT_GE(peak, kDesktopBytes) << "the whole desktop was drawn, so its pixels are resident";
}

}  // namespace
}  // namespace korvi
