/*
 * Builds byte vectors for test tables from hexadecimal text, zero padding or a counting pattern.
 * Text that cannot be read ends the process with a message instead of throwing.
 */
#include "testsupport/HexBytes.h"

#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "foundation/text/HexDigits.h"

namespace korvi {
namespace {

[[noreturn]] void Bad(std::string_view text) {
  std::fprintf(stderr, "HexBytes: not a hex byte string: %.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}

}  // namespace

std::vector<uint8_t> HexBytes(std::string_view text) {
  std::vector<uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\n' || text[i] == '\t') {
      ++i;
      continue;
    }
    // A last digit without a partner, as in "F9 0", stops here before the next line could read
    // past the end.
    if (i + 1 >= text.size()) Bad(text);
    const int high = hex::DigitValue(text[i]);
    const int low = hex::DigitValue(text[i + 1]);
    if (high < 0 || low < 0) Bad(text);
    // For "F9" this is 15 * 16 + 9 = 249.
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

std::vector<uint8_t> WithZeros(std::vector<uint8_t> bytes, std::size_t count) {
  bytes.resize(bytes.size() + count, 0);
  return bytes;
}

std::vector<uint8_t> CountingBytes(std::size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  // The counter is a uint8_t, so four bytes from 254 are 254, 255, 0, 1.
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

}  // namespace korvi
