// Arbitrary bytes as the viewer's compressed input stream, read by the test
// host's input log in blocks of 1 to 32 bytes. Input layout: blocks, each
// preceded by one byte whose value modulo 32, plus one, is its size. A bad
// stream or message may only be refused with a KorviError; anything else is
// for the sanitizers and the fuzzer to report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/core/KorviError.h"
#include "testsupport/HostInputLog.h"

namespace korvi {
namespace {

constexpr std::size_t kMaxBlock = 32;

void Run(const uint8_t* data, std::size_t size) {
  HostInputLog log;
  for (std::size_t p = 0; p < size;) {
    const std::size_t want = 1 + data[p++] % kMaxBlock;
    const std::size_t take = std::min(want, size - p);
    if (take == 0) break;
    try {
      log.Feed(std::span<const uint8_t>(data + p, take));
    } catch (const KorviError&) {
      return;
    }
    p += take;
  }
}

}  // namespace
}  // namespace korvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  korvi::Run(data, size);
  return 0;
}
