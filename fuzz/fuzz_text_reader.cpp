// Arbitrary bytes as a host's text-mode stream, delivered in blocks whose
// sizes come from the input, through the text-mode reader into the recording
// screen. Refusals are KorviErrors; the sanitizers judge the rest.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/KorviError.h"
#include "remotecontrol/readers/TextModeReader.h"
#include "testsupport/MemoryReadStream.h"
#include "testsupport/RecordingScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  if (size == 0) return 0;
  const std::vector<std::size_t> blocks = {1u + data[0] % 5u, 1u + data[0] / 5u};
  MemoryReadStream stream(std::vector<uint8_t>(data + 1, data + size), blocks);
  RecordingScreen screen;
  TextModeReader reader(stream, screen);
  try {
    while (stream.Remaining() > 0) {
      reader.ReadMessage();
      screen.ClearCalls();
    }
  } catch (const KorviError&) {
  }
  return 0;
}
