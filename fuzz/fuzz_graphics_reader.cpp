// Arbitrary bytes as a host's graphics stream, delivered in blocks whose
// sizes come from the input, through the graphics reader into the recording
// screen. The reader may refuse with a KorviError; anything else (a crash, an
// overread, a runaway allocation) is for the sanitizers to report.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/readers/GraphicsReader.h"
#include "testsupport/MemoryReadStream.h"
#include "testsupport/RecordingScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  if (size == 0) return 0;
  const std::vector<std::size_t> blocks = {1u + data[0] % 7u, 1u + data[0] / 7u, 64};
  MemoryReadStream stream(std::vector<uint8_t>(data + 1, data + size), blocks);
  RecordingScreen screen;
  try {
    GraphicsReader reader(stream, screen);
    while (stream.Remaining() > 0) {
      reader.ReadMessage();
      screen.ClearCalls();
    }
  } catch (const KorviError&) {
  }
  return 0;
}
