// Arbitrary bytes as a peer's attribute buffer: count and walk its records,
// read every record's value with every typed getter, follow nested buffers a
// few levels down, then change the buffer with a setter and a removal. A
// malformed buffer may only be refused with EndOfDataError; anything else (a
// crash, an overread, another exception) is for the sanitizers and the
// fuzzer to report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "foundation/records/AttributeBuffer.h"
#include "foundation/core/KorviError.h"

namespace korvi {
namespace {

// Nested buffers deeper than this are not followed; the input size bounds the
// depth anyway, this bounds the work.
constexpr int kMaxDepth = 4;

template <class Read>
void Try(Read read) {
  try {
    read();
  } catch (const EndOfDataError&) {
  }
}

void ReadEverything(const AttributeBuffer& buffer, int depth) {
  int32_t position = 0, type = 0, valueOffset = 0, length = 0;
  int32_t walked = 0;
  std::vector<uint16_t> types;
  while (buffer.ReadAttributeHeader(position, type, valueOffset, length)) {
    ++walked;
    types.push_back(static_cast<uint16_t>(type));
  }
  if (walked != buffer.Count()) std::abort();

  for (uint16_t t : types) {
    Try([&] {
      const auto entry = buffer.FindAttribute(t);
      if (!entry || entry->Type != t) std::abort();
    });
    Try([&] {
      std::vector<uint8_t> bytes;
      if (buffer.TryGetBytes(t, bytes)) {
        std::string text;
        if (!buffer.TryGetText(t, text) || text.size() != bytes.size()) std::abort();
      }
    });
    Try([&] {
      int32_t i = 0;
      uint32_t u = 0;
      bool b = false;
      int64_t l = 0;
      buffer.TryGetInt32(t, i);
      buffer.TryGetUInt32(t, u);
      buffer.TryGetBool(t, b);
      buffer.TryGetInt64(t, l);
    });
    if (depth < kMaxDepth) {
      Try([&] {
        AttributeBuffer nested;
        if (buffer.TryGetAttributes(t, nested)) ReadEverything(nested, depth + 1);
      });
    }
  }
}

}  // namespace
}  // namespace korvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvi;
  AttributeBuffer buffer(std::span<const uint8_t>(data, size));
  ReadEverything(buffer, 0);

  // Whether the records fill the buffer exactly, and how often the type occurs.
  const uint16_t type = size >= 2 ? static_cast<uint16_t>(data[0] | (data[1] << 8)) : 0;
  int32_t position = 0, found = 0, valueOffset = 0, length = 0, occurrences = 0;
  bool whole = true;
  while (buffer.ReadAttributeHeader(position, found, valueOffset, length)) {
    if (static_cast<std::size_t>(valueOffset) + static_cast<std::size_t>(length) > size) whole = false;
    if (found == type) ++occurrences;
  }
  if (static_cast<std::size_t>(position) != size) whole = false;

  Try([&] {
    AttributeBuffer changed(buffer.Data());
    changed.SetInt32(type, 7);
    int32_t value = 0;
    // In a well-formed buffer the setter's value is the first of its type
    // unless an older record of the type stays before it.
    if (whole && occurrences <= 1 && (!changed.TryGetInt32(type, value) || value != 7)) std::abort();
    changed.RemoveAttribute(type);
    ReadEverything(changed, 0);
  });
  return 0;
}
